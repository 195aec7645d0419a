#include "platform/process.hpp"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/os_error.hpp"
#include "platform/win32/child_jobs.hpp"
#include "platform/win32/command_line.hpp"
#include "platform/win32/full_path.hpp"
#include "platform/win32/system_programs.hpp"
#include "platform/win32/unique_handle.hpp"
#include "platform/win32/wide_text.hpp"

namespace korvel::platform {
namespace {

constexpr DWORD kCreationFlags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT;
// taskkill ends a tree in well under a second; the bound only guards against a hung one.
constexpr DWORD kTaskkillWaitMs = 60000;
// Processes end within moments of their job; the bound only guards against one that hangs.
constexpr DWORD kTreeEndWaitMs = 10000;
// WaitForMultipleObjects takes at most this many; a backend's tree is far smaller.
constexpr DWORD kMaxWaitedProcesses = MAXIMUM_WAIT_OBJECTS;

std::unexpected<support::Error> last_error() { return std::unexpected(os_error(static_cast<int>(GetLastError()))); }

// The name of an environment entry; one that begins with '=' (a drive's current directory,
// "=C:=C:\x") keeps that '=' in its name.
std::wstring_view entry_name(std::wstring_view entry) {
    return entry.substr(0, entry.find(L'=', 1));
}

// Windows compares environment names without regard to letter case.
int compare_names(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) - CSTR_EQUAL;
}

struct EnvironmentStringsDeleter {
    void operator()(wchar_t* block) const { FreeEnvironmentStringsW(block); }
};

// This process's environment with the added variables set in it, as a sorted UTF-16
// block: entries ended by NUL, the block by a second NUL.
std::wstring environment_block(const std::vector<std::pair<std::string, std::string>>& added) {
    std::vector<std::wstring> entries;
    std::vector<std::wstring> added_names;
    for (const auto& [name, value] : added) {
        added_names.push_back(win32::wide_from_utf8(name));
        entries.push_back(added_names.back() + L"=" + win32::wide_from_utf8(value));
    }
    std::unique_ptr<wchar_t, EnvironmentStringsDeleter> own(GetEnvironmentStringsW());
    for (const wchar_t* entry = own.get(); entry && *entry; entry += std::wcslen(entry) + 1) {
        std::wstring_view text(entry);
        std::wstring_view name = entry_name(text);
        bool replaced = std::any_of(added_names.begin(), added_names.end(),
                                    [&](const std::wstring& added_name) { return compare_names(name, added_name) == 0; });
        if (!replaced) entries.emplace_back(text);
    }
    std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        return compare_names(entry_name(a), entry_name(b)) < 0;
    });
    std::wstring block;
    for (const auto& entry : entries) {
        block += entry;
        block += L'\0';
    }
    block += L'\0';
    return block;
}

// An extended-length path ("\\?\C:\dir") is handed over without its prefix when what
// remains is a complete absolute path, since not every program copes with the long form.
std::wstring working_directory_text(const std::filesystem::path& directory) {
    std::wstring text = directory.native();
    constexpr std::wstring_view kPrefix = L"\\\\?\\";
    if (text.starts_with(kPrefix)) {
        std::wstring rest = text.substr(kPrefix.size());
        bool drive_absolute = rest.size() >= 3 && rest[1] == L':' && (rest[2] == L'\\' || rest[2] == L'/') &&
                              ((rest[0] >= L'A' && rest[0] <= L'Z') || (rest[0] >= L'a' && rest[0] <= L'z'));
        if (drive_absolute) return rest;
    }
    return text;
}

// The handles of a start that a child may inherit: each once, and only those that are real
// and inheritable (a handle list naming any other is refused).
std::vector<HANDLE> inherited_handles(std::initializer_list<HANDLE> candidates) {
    std::vector<HANDLE> handles;
    for (HANDLE handle : candidates) {
        DWORD flags = 0;
        if (!handle || handle == INVALID_HANDLE_VALUE || !GetHandleInformation(handle, &flags) ||
            !(flags & HANDLE_FLAG_INHERIT) || std::find(handles.begin(), handles.end(), handle) != handles.end())
            continue;
        handles.push_back(handle);
    }
    return handles;
}

// A process-and-thread attribute list with room for one attribute, the handle list.
class AttributeList {
public:
    AttributeList() = default;
    AttributeList(const AttributeList&) = delete;
    AttributeList& operator=(const AttributeList&) = delete;
    ~AttributeList() {
        if (initialised_) DeleteProcThreadAttributeList(get());
    }
    bool init() {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        if (size == 0) return false;
        storage_ = std::make_unique<std::byte[]>(size);
        initialised_ = InitializeProcThreadAttributeList(get(), 1, 0, &size) != FALSE;
        return initialised_;
    }
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get()); }

private:
    std::unique_ptr<std::byte[]> storage_;
    bool initialised_ = false;
};

}  // namespace

void ChildProcess::HandleCloser::operator()(void* handle) const noexcept { win32::UniqueHandle closed(handle); }

ChildProcess::ChildProcess(OwnedHandle process, OwnedHandle thread, OwnedHandle stdin_write, OwnedHandle job)
    : pid_(process ? static_cast<int>(GetProcessId(process.get())) : -1),
      process_(std::move(process)),
      thread_(std::move(thread)),
      stdin_write_(std::move(stdin_write)),
      job_(std::move(job)) {
    if (job_) win32::register_child_job(job_.get());
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      process_(std::move(other.process_)),
      thread_(std::move(other.thread_)),
      stdin_write_(std::move(other.stdin_write_)),
      job_(std::move(other.job_)),
      reaped_(std::exchange(other.reaped_, false)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        release();
        pid_ = std::exchange(other.pid_, -1);
        process_ = std::move(other.process_);
        thread_ = std::move(other.thread_);
        stdin_write_ = std::move(other.stdin_write_);
        job_ = std::move(other.job_);
        reaped_ = std::exchange(other.reaped_, false);
    }
    return *this;
}

ChildProcess::~ChildProcess() { release(); }

void ChildProcess::release() noexcept {
    close_stdin();
    thread_.reset();
    process_.reset();
    if (job_) {
        win32::unregister_child_job(job_.get());
        win32::keep_job_processes_at_close(job_.get());
    }
    job_.reset();
}

void ChildProcess::close_stdin() { stdin_write_.reset(); }

std::optional<int> ChildProcess::try_wait() {
    if (!process_ || reaped_) return std::nullopt;
    if (WaitForSingleObject(process_.get(), 0) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    if (!GetExitCodeProcess(process_.get(), &code) || code == STILL_ACTIVE) return std::nullopt;
    reaped_ = true;
    return static_cast<int>(code);
}

void ChildProcess::kill_tree() {
    if (!process_ || reaped_) return;
    // The held process handle keeps the id from being reused until it is closed.
    bool taskkill_succeeded = false;
    if (auto program = win32::system_program(L"taskkill.exe")) {
        SpawnOptions taskkill;
        taskkill.program = *program;
        taskkill.args = {"/PID", std::to_string(GetProcessId(process_.get())), "/T", "/F"};
        if (auto killer = spawn_process(taskkill)) {
            DWORD code = 1;
            taskkill_succeeded = WaitForSingleObject(killer->process_.get(), kTaskkillWaitMs) == WAIT_OBJECT_0 &&
                                 GetExitCodeProcess(killer->process_.get(), &code) && code == 0;
        }
    }
    // Ended only once the child is seen to have ended: a taskkill that could not start, was
    // refused or hung leaves it running, and it is polled as before.
    if (WaitForSingleObject(process_.get(), taskkill_succeeded ? kTreeEndWaitMs : 0) == WAIT_OBJECT_0) reaped_ = true;
}

void ChildProcess::end_remaining_tree() {
    if (!job_) return;
    // The ids of what is still in the job, opened before the job is ended so that the waits
    // below are on these processes and not on later ones given the same ids.
    struct ProcessIdList {
        JOBOBJECT_BASIC_PROCESS_ID_LIST head;
        ULONG_PTR more[kMaxWaitedProcesses];
    } list{};
    std::vector<win32::UniqueHandle> remaining;
    if (QueryInformationJobObject(job_.get(), JobObjectBasicProcessIdList, &list, sizeof list, nullptr)) {
        for (DWORD i = 0; i < list.head.NumberOfProcessIdsInList && remaining.size() < kMaxWaitedProcesses; ++i) {
            win32::UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(list.head.ProcessIdList[i])));
            if (process) remaining.push_back(std::move(process));
        }
    }
    TerminateJobObject(job_.get(), 1);
    std::vector<HANDLE> handles;
    for (const auto& process : remaining) handles.push_back(process.get());
    if (!handles.empty())
        WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), TRUE, kTreeEndWaitMs);
}

support::Result<ChildProcess> spawn_process(const SpawnOptions& options) {
    // A bare name ("cmd.exe") is searched for as Windows searches; a path is made absolute.
    std::wstring application;
    std::wstring program_text = options.program.native();
    if (options.program.has_parent_path()) {
        auto absolute = win32::full_path(options.program.native());
        if (!absolute) return std::unexpected(absolute.error());
        application = std::move(*absolute);
        program_text = application;
    }
    std::wstring line = win32::build_command_line(program_text, options.args);
    std::wstring environment = environment_block(options.env);
    std::wstring directory;
    if (!options.working_directory.empty()) directory = working_directory_text(options.working_directory);

    // The pipe is made with neither end inheritable; only the reading end is then marked, so
    // at no moment can a child started by another thread inherit the writing end, which would
    // keep the pipe open after ours is closed.
    win32::UniqueHandle stdin_read;
    win32::UniqueHandle stdin_write;
    if (options.pipe_stdin) {
        HANDLE read_end = nullptr;
        HANDLE write_end = nullptr;
        if (!CreatePipe(&read_end, &write_end, nullptr, 0)) return last_error();
        stdin_read.reset(read_end);
        stdin_write.reset(write_end);
        if (!SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) return last_error();
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = options.pipe_stdin ? stdin_read.get() : GetStdHandle(STD_INPUT_HANDLE);
    startup.StartupInfo.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.StartupInfo.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    // The child inherits exactly these, and no other inheritable handle of this process
    // (another child's pipe end among them).
    std::vector<HANDLE> inherited = inherited_handles(
        {startup.StartupInfo.hStdInput, startup.StartupInfo.hStdOutput, startup.StartupInfo.hStdError});
    // A standard handle that cannot be inherited is none in the child.
    for (HANDLE* standard : {&startup.StartupInfo.hStdInput, &startup.StartupInfo.hStdOutput, &startup.StartupInfo.hStdError})
        if (std::find(inherited.begin(), inherited.end(), *standard) == inherited.end()) *standard = nullptr;
    AttributeList attributes;
    if (!inherited.empty()) {
        if (!attributes.init() || !UpdateProcThreadAttribute(attributes.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                             inherited.data(), inherited.size() * sizeof(HANDLE),
                                                             nullptr, nullptr))
            return last_error();
        startup.lpAttributeList = attributes.get();
    }

    win32::UniqueHandle job = win32::create_child_job();
    if (!job) return last_error();
    // Suspended until it is in its job, so that nothing it starts escapes the job.
    DWORD flags = kCreationFlags | CREATE_SUSPENDED | (inherited.empty() ? 0 : EXTENDED_STARTUPINFO_PRESENT);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(application.empty() ? nullptr : application.c_str(), line.data(), nullptr, nullptr,
                        inherited.empty() ? FALSE : TRUE, flags, environment.data(),
                        directory.empty() ? nullptr : directory.c_str(), &startup.StartupInfo, &info))
        return last_error();
    ChildProcess::OwnedHandle process(info.hProcess);
    ChildProcess::OwnedHandle thread(info.hThread);
    if (!AssignProcessToJobObject(job.get(), process.get()) || ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
        auto error = last_error();
        TerminateProcess(process.get(), 1);
        return error;
    }
    return ChildProcess(std::move(process), std::move(thread), ChildProcess::OwnedHandle(stdin_write.release()),
                        ChildProcess::OwnedHandle(job.release()));
}

}  // namespace korvel::platform
