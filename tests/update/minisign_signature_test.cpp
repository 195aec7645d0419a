// The minisign check against signatures made by the minisign tool, and against key and
// signature files broken on purpose.

#include <string>

#include <gtest/gtest.h>

#include "package_test_support.hpp"
#include "update/minisign_signature.hpp"

namespace {

using korvel_desktop::UpdateFailureKind;
using korvel_desktop::verify_minisign;
using namespace korvel_desktop::testing;

// The length is given because a zero byte sits at index 3 and would end a plain C string there. 21
// counts the 20 written bytes plus the literal's closing zero.
const std::string kPackage = std::string("MZ\x90\0installer bytes\xFF", 21);

// Decodes a minisign file given as base64, lets edit change its text, encodes it again.
// Decodes a minisign file given as base64, lets edit change its text, encodes it again.
template <typename Edit>
std::string edited(const std::string& file_base64, Edit edit) {
    std::string text = unbase64(file_base64);
    edit(text);
    return base64(text);
}

// Line n (from 0) of a minisign file's text.
std::string& line(std::string& text, int n, std::vector<std::string>& lines) {
    // Splits text into the caller's vector and returns a reference into it, so assigning to the
    // result changes lines, not text. The reference holds only while lines is neither cleared nor
    // resized, and n must be below the number of lines.
    lines.clear();
    std::string current;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    // The piece after the last newline is kept even when empty: "a\nb\n" gives "a", "b" and "",
    // which lets join restore the final newline.
    lines.push_back(current);
    return lines[n];
}

// Undoes the split made by line: the newline goes before each element but the first, so "a", "b",
// "" becomes "a\nb\n" again.
std::string join(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
    return out;
}

// Replaces the base64 of line n by base64 of its bytes changed by change.
template <typename Change>
std::string with_line_bytes(const std::string& file_base64, int n, Change change) {
    return edited(file_base64, [&](std::string& text) {
        std::vector<std::string> lines;
        std::string& target = line(text, n, lines);
        std::string bytes = unbase64(target);
        change(bytes);
        target = base64(bytes);
        // target points into lines, so the text must be rebuilt after the assignment or the change
        // would be lost.
        text = join(lines);
    });
}

// Two independent key pairs. other signs packages that must not verify under key.
struct Keys {
    MinisignKey key;
    MinisignKey other;
};

// The pairs are made on the first call and then reused, since each one costs a run of the minisign
// tool. A failing tool therefore throws inside the test that asked first, not at program start.
Keys& keys() {
    static Keys shared;
    return shared;
}

TEST(MinisignSignature, accepts_prehashed_and_legacy_signatures_of_the_minisign_tool) {
    for (const bool legacy : {false, true}) {
        const auto verified = verify_minisign(keys().key.pubkey(), keys().key.sign(kPackage, legacy), kPackage);
        EXPECT_TRUE(verified) << "legacy " << legacy << ": " << verified.error().text;
    }
}

// The line ends change inside the decoded files, which are then encoded again, so the outer base64
// itself contains no line breaks.
TEST(MinisignSignature, accepts_files_with_crlf_line_ends) {
    auto crlf = [](std::string& text) {
        std::string out;
        for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
        text = out;
    };
    const auto verified = verify_minisign(edited(keys().key.pubkey(), crlf), edited(keys().key.sign(kPackage), crlf), kPackage);
    EXPECT_TRUE(verified) << verified.error().text;
}

// One bad input set. name only labels failure messages, and kind is compared in every case.
struct BrokenCase {
    const char* name;
    std::string pubkey;
    std::string signature;
    std::string package;
    UpdateFailureKind kind;
    std::string text;  // empty: not compared
};

TEST(MinisignSignature, rejects_broken_keys_signatures_and_packages) {
    const std::string pub = keys().key.pubkey();
    const std::string sig = keys().key.sign(kPackage);
    const std::string legacy_sig = keys().key.sign(kPackage, true);
    std::string flipped = kPackage;
    // Index 5 is the "n" of "installer"; flipping its lowest bit makes it "o" and leaves the
    // length unchanged.
    flipped[5] ^= 0x01;
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is no continuation byte. The base64 is valid,
    // so only the UTF-8 step can fail.
    const std::string not_utf8 = base64("untrusted comment: \xC3\x28\n");
    // Most edits break one thing and keep the rest well formed. The search for "\ntrusted comment:
    // " includes the newline so that it can't match inside "untrusted comment: ", and swapping its
    // 17 characters for 16 drops just the space. To cut the last line, rfind starts at size - 2,
    // which skips the final newline and finds the one before that line.
    const std::vector<BrokenCase> cases = {
        {"another key", pub, keys().other.sign(kPackage), kPackage, UpdateFailureKind::SignatureRejected,
         "The signature was created with a different key than the one provided"},
        {"a changed package byte", pub, sig, flipped, UpdateFailureKind::SignatureRejected,
         "The signature verification failed"},
        {"a changed package byte, legacy", pub, legacy_sig, flipped, UpdateFailureKind::SignatureRejected,
         "The signature verification failed"},
        {"a changed trusted comment", pub,
         edited(sig, [](std::string& t) { t.replace(t.find("korvel test"), 6, "KORVEL"); }), kPackage,
         UpdateFailureKind::SignatureRejected, "The signature verification failed"},
        {"a changed global signature", pub, with_line_bytes(sig, 3, [](std::string& b) { b[0] ^= 1; }), kPackage,
         UpdateFailureKind::SignatureRejected, "The signature verification failed"},
        {"signature not base64", pub, "not base64!", kPackage, UpdateFailureKind::SignatureNotBase64, ""},
        {"signature without its padding", pub, "YWI", kPackage,
         UpdateFailureKind::SignatureNotBase64, ""},
        {"signature of non-UTF-8 bytes", pub, not_utf8, kPackage, UpdateFailureKind::SignatureNotUtf8,
         "The base64 text \"" + not_utf8 + "\" does not decode to UTF-8 text"},
        {"signature of another algorithm", pub, with_line_bytes(sig, 1, [](std::string& b) { b[1] = 'x'; }), kPackage,
         UpdateFailureKind::SignatureRejected, "This signature algorithm is not supported by this implementation"},
        {"signature line 2 too short", pub, with_line_bytes(sig, 1, [](std::string& b) { b.pop_back(); }), kPackage,
         UpdateFailureKind::SignatureRejected, "Invalid encoding in minisign data"},
        {"signature without trusted comment prefix", pub,
         edited(sig, [](std::string& t) { t.replace(t.find("\ntrusted comment: ") + 1, 17, "trusted comment:"); }), kPackage,
         UpdateFailureKind::SignatureRejected, "Invalid encoding in minisign data"},
        {"signature without its last line", pub,
         edited(sig, [](std::string& t) { t = t.substr(0, t.rfind('\n', t.size() - 2)); }), kPackage,
         UpdateFailureKind::SignatureRejected, "Invalid encoding in minisign data"},
        {"key of one line", base64("untrusted comment: key\n"), sig, kPackage, UpdateFailureKind::SignatureRejected,
         "Invalid encoding in minisign data"},
        {"key of another algorithm", with_line_bytes(pub, 1, [](std::string& b) { b[0] = 'X'; }), sig, kPackage,
         UpdateFailureKind::SignatureRejected, "This signature algorithm is not supported by this implementation"},
        {"key line 2 too long", with_line_bytes(pub, 1, [](std::string& b) { b += 'x'; }), sig, kPackage,
         UpdateFailureKind::SignatureRejected, "Invalid encoding in minisign data"},
        // The key is examined first: its fault wins over the signature's.
        {"key not base64, signature too", "%%%", "###", kPackage, UpdateFailureKind::SignatureNotBase64, ""},
        {"key of non-UTF-8 bytes, signature not base64", not_utf8, "###", kPackage, UpdateFailureKind::SignatureNotUtf8,
         ""},
        {"key not base64, signature of non-UTF-8 bytes", "%%%", not_utf8, kPackage,
         UpdateFailureKind::SignatureNotBase64, ""},
    };
    for (const auto& c : cases) {
        const auto verified = verify_minisign(c.pubkey, c.signature, c.package);
        // error() may be read only on a failed result, so an accepted case ends the whole test
        // here and the cases after it don't run.
        ASSERT_FALSE(verified) << c.name;
        EXPECT_EQ(verified.error().kind, c.kind) << c.name << ": " << verified.error().text;
        if (!c.text.empty()) {
            EXPECT_EQ(verified.error().text, c.text) << c.name;
        }
    }
}

// Feeds a package piece by piece and expects the verdict that the signature of the whole package
// calls for, for both signature forms, with and without a changed byte.
TEST(PackageSignatureCheck, gives_the_whole_package_result_for_any_cut_into_pieces) {
    std::string package = "MZ";
    // With the two letters in front this makes 40002 bytes. The pattern repeats every 256 bytes,
    // because 7 and 256 share no factor.
    for (int i = 0; i < 40000; ++i) package += static_cast<char>(i * 7 % 256);
    std::string changed = package;
    // With pieces of 16384 bytes this index lies in the third and last piece, which starts at
    // 32768 and is shorter than the others.
    changed[33333] ^= 0x01;
    // Piece sizes around BLAKE2b's 128-byte block and a network read.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{127}, std::size_t{128}, std::size_t{129},
                                    std::size_t{16384}, package.size()}) {
        for (const bool legacy : {false, true}) {
            // The signature is made over the unchanged package in both inner runs, so the changed
            // copy has to fail against it.
            const std::string signature = keys().key.sign(package, legacy);
            // Pointers are used so that comparing addresses further down tells which of the two
            // packages is being checked.
            for (const std::string* bytes : {&package, &changed}) {
                korvel_desktop::PackageSignatureCheck check(keys().key.pubkey(), signature);
                // substr clamps its length, so the last piece may be short: at 129 bytes a piece,
                // 310 full pieces cover 39990 bytes and 12 remain.
                for (std::size_t at = 0; at < bytes->size(); at += piece)
                    check.update(std::string_view(*bytes).substr(at, piece));
                // finish gets the whole package as well as the pieces fed before. A legacy
                // signature covers the bytes themselves and not their hash.
                const auto verified = check.finish(*bytes);
                const std::string name = "piece " + std::to_string(piece) + (legacy ? ", legacy" : "") +
                                         (bytes == &changed ? ", changed byte" : "");
                if (bytes == &package) {
                    EXPECT_TRUE(verified) << name << ": " << verified.error().text;
                } else {
                    ASSERT_FALSE(verified) << name;
                    EXPECT_EQ(verified.error().text, "The signature verification failed") << name;
                }
            }
        }
    }
}

// Neither the constructor nor update reports a result here, so a signature by the wrong key has to
// show up in finish. The package is unchanged, which leaves the key as the only cause.
TEST(PackageSignatureCheck, reports_a_broken_key_or_signature_when_finished) {
    korvel_desktop::PackageSignatureCheck check(keys().key.pubkey(), keys().other.sign(kPackage));
    check.update(kPackage);
    const auto verified = check.finish(kPackage);
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error().kind, UpdateFailureKind::SignatureRejected);
    EXPECT_EQ(verified.error().text, "The signature was created with a different key than the one provided");
}

}  // namespace
