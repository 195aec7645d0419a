/*
 * Builds the argument lists for the two installer kinds from the install mode, the shell's start
 * arguments and the installer arguments. Both builders skip the first start argument, sanitize the
 * rest and escape each by the rules of its installer: quote_nsis_argument for separate arguments,
 * escape_launch_app_argument for pieces joined into one MSI property. The installer arguments are
 * passed on unchanged.
 */
#include "update/installer_command_line.hpp"

#include "net/utf8.hpp"

namespace korvel_desktop {

std::string quote_nsis_argument(std::string_view argument) {
    const bool wrap = argument.empty() || argument.find_first_of(" \t/") != std::string_view::npos;
    std::string out;
    if (wrap) out += '"';
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are held back until the next character shows whether they need doubling. One
        // backslash before a quote becomes three and then the quote, which reads back as a literal
        // backslash and a literal quote; before other characters the count stays as it was.
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        out += c;
        backslashes = 0;
    }
    if (wrap) {
        // The closing quote comes next, so a trailing backslash left single would escape it.
        out.append(2 * backslashes, '\\');
        out += '"';
    } else {
        out.append(backslashes, '\\');
    }
    return out;
}

// Inside the quoted property value a doubled quote stands for one quote. So "a b" (without its
// quotes here) becomes ""a b"", and --name=a b becomes --name=""a b"", with the option name left
// outside the quotes.
std::string escape_launch_app_argument(std::string_view argument) {
    if (argument.empty()) return R"("""")";
    if (argument.find_first_of(" \"") == std::string_view::npos) return std::string(argument);
    std::string escaped;
    for (const char c : argument) {
        if (c == '"') {
            escaped += R"("""")";
        } else {
            escaped += c;
        }
    }
    if (escaped.starts_with('-')) {
        if (const auto equals = escaped.find('='); equals != std::string::npos)
            return escaped.substr(0, equals) + R"(="")" + escaped.substr(equals + 1) + R"("")";
    }
    return R"("")" + escaped + R"("")";
}

std::vector<std::string> nsis_installer_arguments(std::string_view install_mode,
                                                  const std::vector<std::string>& start_args,
                                                  const std::vector<std::string>& installer_args) {
    std::vector<std::string> arguments;
    if (install_mode == "quiet") {
        arguments = {"/S", "/R"};
    } else if (install_mode != "basicUi") {
        arguments = {"/P", "/R"};  // "passive", also when the mode is unknown
    }
    arguments.push_back("/UPDATE");
    arguments.push_back("/ARGS");
    for (std::size_t i = 1; i < start_args.size(); ++i)
        arguments.push_back(quote_nsis_argument(korvel::net::utf8_sanitize(start_args[i])));
    arguments.insert(arguments.end(), installer_args.begin(), installer_args.end());
    return arguments;
}

std::vector<std::string> msi_installer_arguments(const std::filesystem::path& msi_file, std::string_view install_mode,
                                                 const std::vector<std::string>& start_args,
                                                 const std::vector<std::string>& installer_args) {
    // UTF-8 like every other argument, whatever narrow encoding the library gives paths.
    const auto path_text = msi_file.u8string();
    std::vector<std::string> arguments{"/i", '"' + std::string(path_text.begin(), path_text.end()) + '"'};
    arguments.push_back(install_mode == "quiet" ? "/quiet" : install_mode == "basicUi" ? "/qb+" : "/passive");
    arguments.push_back("/promptrestart");
    arguments.insert(arguments.end(), installer_args.begin(), installer_args.end());
    arguments.push_back("AUTOLAUNCHAPP=True");
    // For the start arguments app, --x and a b, the property reads LAUNCHAPPARGS="--x ""a b""";
    // with app alone its value is empty.
    std::string launch_args;
    for (std::size_t i = 1; i < start_args.size(); ++i) {
        if (i > 1) launch_args += ' ';
        launch_args += escape_launch_app_argument(korvel::net::utf8_sanitize(start_args[i]));
    }
    arguments.push_back("LAUNCHAPPARGS=\"" + launch_args + '"');
    return arguments;
}

}  // namespace korvel_desktop
