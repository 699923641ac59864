#include "wsl/process.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/host/utf8.hpp"
#include "wsl/text.hpp"

namespace tessnode::wsl {
namespace {

constexpr std::size_t kLineReaderBuffer = 8192;
constexpr std::size_t kBlockSize = 1024;
constexpr const char* kInvalidUtf8Text = "the output is not valid UTF-8";
constexpr std::size_t npos = std::string::npos;

constexpr std::size_t kProbeBytes = 1024;
// How many bytes at the start of a stream may still be in doubt although they are ASCII.
constexpr std::size_t kShortStart = 16;

bool is_printable_ascii(unsigned char b) { return b >= 0x20 && b < 0x7F; }

// Control bytes that UTF-8 text holds at most here and there (TAB, LF, VT, FF, CR, BEL, BS and ESC
// it may hold often), and that are the high bytes of whole scripts in UTF-16LE.
bool is_rare_control(unsigned char b) {
    return (b >= 0x01 && b <= 0x06) || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F);
}

char16_t unit_at(std::string_view bytes, std::size_t i) {
    return static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                 (static_cast<unsigned char>(bytes[i + 1]) << 8));
}

// Whether the code units of `probe` (an even number of bytes) read as text: no control character
// but TAB, LF and CR, no C1 control, no U+FFFE or U+FFFF, and every surrogate paired (the last unit
// may be a high surrogate whose partner the end of the probe cut off).
bool reads_as_utf16_text(std::string_view probe) {
    const std::size_t n = probe.size();
    for (std::size_t i = 0; i < n; i += 2) {
        const char16_t u = unit_at(probe, i);
        if (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') return false;
        if ((u >= 0x7F && u <= 0x9F) || u == 0xFFFE || u == 0xFFFF) return false;
        if (u >= 0xDC00 && u <= 0xDFFF) return false;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 2 == n) return true;
            const char16_t next = unit_at(probe, i + 2);
            if (next < 0xDC00 || next > 0xDFFF) return false;
            i += 2;
        }
    }
    return true;
}

}  // namespace

// wsl.exe writes UTF-16LE, Linux programs (also through wsl.exe) UTF-8. ASCII and Latin-1 text in
// UTF-16LE has a zero in every odd byte, which UTF-8 text never has. Other scripts have other high
// bytes, so the first kilobyte is weighed as well, and only what UTF-8 text never shows makes it
// UTF-16LE: more zero high bytes than zero low bytes (the spaces, digits and line ends of any
// script), or, in text that is not mostly ASCII, control bytes in the high byte of most pairs that
// are not ASCII (the letters of Greek, Cyrillic, Hebrew, Arabic, Thai). Bytes that are merely not
// UTF-8 prove nothing (a legacy code page, a stray byte), nor do the control bytes of ASCII text
// (SI from `tput sgr0`, SUB). The zeros are weighed before the share of ASCII because many kana
// (U+3041 to U+307E) are pairs of printable ASCII bytes in UTF-16LE. Only the first kilobyte is
// looked at, so a reader deciding block by block stays linear.
bool looks_like_utf16le(std::string_view bytes) {
    const std::size_t n = bytes.size();
    if (n < 4 || n % 2 != 0) return false;
    bool zero_high_bytes = true;
    for (std::size_t i = 1; i < std::min<std::size_t>(n, 20); i += 2) {
        zero_high_bytes = zero_high_bytes && bytes[i] == '\0';
    }
    if (zero_high_bytes) return true;

    const std::string_view probe = bytes.substr(0, std::min(n, kProbeBytes));
    const std::size_t pairs = probe.size() / 2;
    std::size_t zero_high = 0;
    std::size_t zero_low = 0;
    std::size_t ascii_pairs = 0;
    std::size_t other_pairs = 0;  // neither two printable ASCII bytes nor a zero high byte
    std::size_t control_high = 0;
    for (std::size_t i = 0; i < probe.size(); i += 2) {
        const auto low = static_cast<unsigned char>(probe[i]);
        const auto high = static_cast<unsigned char>(probe[i + 1]);
        zero_low += low == 0;
        zero_high += high == 0;
        if (is_printable_ascii(low) && is_printable_ascii(high)) {
            ++ascii_pairs;
        } else if (high != 0) {
            ++other_pairs;
            control_high += is_rare_control(high);
        }
    }
    if (zero_high > zero_low) return reads_as_utf16_text(probe);
    if (ascii_pairs * 2 > pairs) return false;
    return control_high * 2 > other_pairs && reads_as_utf16_text(probe);
}

// A UTF-16LE line feed (0x0A 0x00 at an even offset) in text that reads as UTF-16LE is a sign that
// UTF-8 text never shows, wherever it stands; looks_like_utf16le sees only the first kilobyte, and
// in lines of ideographs without spaces the zero high bytes need not outweigh the zero low ones
// (U+4E00).
bool shows_utf16le_sign(std::string_view even_bytes, bool has_lf_unit) {
    if (looks_like_utf16le(even_bytes)) return true;
    return has_lf_unit && reads_as_utf16_text(even_bytes.substr(0, std::min(even_bytes.size(), kProbeBytes)));
}

// A line end of UTF-8 text that may be a byte of a UTF-16LE character instead: the low byte of
// U+4E0A, U+8A0A or U+300A is 0x0A, that of U+4E0D is 0x0D. Bytes never wait when their line end
// shows UTF-8: a CR LF byte pair, or a line end at an odd offset, where UTF-16LE would hold a
// character of U+0A00 to U+0AFF or U+0D00 to U+0DFF, scripts that wsl.exe prints no text in; nor
// when they do not read as UTF-16LE text. Otherwise fewer than four bytes tell nothing (a line may
// begin with such a character), and bytes that are not UTF-8 wait. Ideographs whose two bytes are
// both below 0x80 (上次 is "\nN!k") are UTF-8 as well, but only for a few characters; so at the
// start of a stream a short run of ASCII bytes waits too.
bool utf8_line_end_must_wait(std::string_view bytes, std::size_t line_end, bool stream_start) {
    if (line_end % 2 != 0) return false;
    if (bytes[line_end] == '\n' && line_end > 0 && bytes[line_end - 1] == '\r') return false;
    const std::string_view probe = bytes.substr(0, std::min(bytes.size(), kProbeBytes));
    if (!reads_as_utf16_text(probe.substr(0, probe.size() & ~std::size_t{1}))) return false;
    if (bytes.size() < 4) return true;
    if (!host::is_valid_utf8(probe.substr(0, host::utf8_complete_prefix(probe)))) return true;
    return stream_start && bytes.size() < kShortStart &&
           std::all_of(bytes.begin(), bytes.end(), [](char b) { return static_cast<unsigned char>(b) < 0x80; });
}

namespace {

// `bytes` has an even length.
void append_utf16le(std::string& out, std::string_view bytes) {
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n; i += 2) {
        const char16_t unit = unit_at(bytes, i);
        if (unit < 0x80) {
            out += static_cast<char>(unit);
        } else if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < n && unit_at(bytes, i + 2) >= 0xDC00 &&
                   unit_at(bytes, i + 2) <= 0xDFFF) {
            const char16_t low = unit_at(bytes, i + 2);
            host::append_utf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
            i += 2;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            host::append_utf8(out, host::kReplacementCharacter);
        } else {
            host::append_utf8(out, unit);
        }
    }
}

// Unicode White_Space, the set that decides whether a rest is blank.
// `text` is valid UTF-8 (it came out of the decoder).
bool is_blank(std::string_view text) {
    for (char32_t c : to_code_points(text)) {
        if (!is_unicode_whitespace(c)) return false;
    }
    return true;
}

// The pending bytes of the block reader and where their line feeds are, kept up to date as blocks
// arrive so that no step has to look at the whole buffer again: the last 0x0A byte (a UTF-8 line
// feed), and the last 0x0A 0x00 pair of each parity (a UTF-16LE line feed is the one at an even
// offset from the front, and which parity that is changes when an odd number of bytes is dropped).
class PendingBytes {
public:
    std::string_view view() const { return std::string_view(bytes_).substr(start_); }
    std::size_t size() const { return bytes_.size() - start_; }
    bool empty() const { return size() == 0; }

    void append(const char* data, std::size_t n) {
        const std::size_t old_end = bytes_.size();
        bytes_.append(data, n);
        const std::size_t end = bytes_.size();
        // One byte back, so a pair is found whichever block its 0x0A came in.
        std::size_t i = old_end > start_ ? old_end - 1 : start_;
        while (i < end) {
            const void* hit = std::memchr(bytes_.data() + i, '\n', end - i);
            if (hit == nullptr) break;
            const std::size_t q = static_cast<std::size_t>(static_cast<const char*>(hit) - bytes_.data());
            last_lf_byte_ = q;
            if (q + 1 < end && bytes_[q + 1] == '\0') last_lf_pair_[q % 2] = q;
            i = q + 1;
        }
    }

    // Offsets relative to view(), or npos.
    std::size_t last_lf_byte() const { return relative(last_lf_byte_); }
    std::size_t last_lf_pair() const { return relative(last_lf_pair_[start_ % 2]); }

    void drop_front(std::size_t count) {
        start_ += count;
        for (std::size_t* at : {&last_lf_byte_, &last_lf_pair_[0], &last_lf_pair_[1]}) {
            if (*at != npos && *at < start_) *at = npos;
        }
        if (start_ == bytes_.size()) {
            clear();
        } else if (start_ >= bytes_.size() / 2) {
            // Compacting only once the dead part is the larger keeps the copying linear overall.
            bytes_.erase(0, start_);
            if (last_lf_byte_ != npos) last_lf_byte_ -= start_;
            std::size_t pairs[2] = {npos, npos};
            for (const std::size_t at : last_lf_pair_) {
                if (at != npos) pairs[(at - start_) % 2] = at - start_;
            }
            last_lf_pair_[0] = pairs[0];
            last_lf_pair_[1] = pairs[1];
            start_ = 0;
        }
    }

    void clear() {
        bytes_.clear();
        start_ = 0;
        last_lf_byte_ = npos;
        last_lf_pair_[0] = last_lf_pair_[1] = npos;
    }

private:
    std::size_t relative(std::size_t at) const { return at == npos ? npos : at - start_; }

    std::string bytes_;
    std::size_t start_ = 0;
    std::size_t last_lf_byte_ = npos;              // absolute index into bytes_
    std::size_t last_lf_pair_[2] = {npos, npos};  // absolute index, by its parity
};

using LineHandler = std::function<void(const std::string& line)>;

// Passes on the lines of `bytes` read as UTF-8: one per LF (LF and a CR before it removed), then
// what follows the last LF when `with_tail` and it is not empty, or also when empty if
// `tail_is_a_line` (the line before a CR that the caller took off).
void pass_utf8_lines(std::string_view bytes, bool with_tail, const LineHandler& on_line, bool tail_is_a_line) {
    std::size_t from = 0;
    for (;;) {
        const std::size_t lf = bytes.find('\n', from);
        if (lf == npos) break;
        std::size_t end = lf;
        if (end > from && bytes[end - 1] == '\r') --end;
        on_line(host::utf8_lossy(bytes.substr(from, end - from)));
        from = lf + 1;
    }
    if (with_tail && (from < bytes.size() || tail_is_a_line)) on_line(host::utf8_lossy(bytes.substr(from)));
}

// The same for UTF-16LE: `bytes` has an even length and its line feeds are 0x0A 0x00 pairs at even
// offsets.
void pass_utf16_lines(std::string_view bytes, bool with_tail, const LineHandler& on_line, bool tail_is_a_line) {
    std::size_t from = 0;
    std::size_t search = 0;
    std::string line;
    for (;;) {
        const std::size_t lf = bytes.find('\n', search);
        if (lf == npos) break;
        search = lf + 1;
        if (lf % 2 != 0 || lf + 1 >= bytes.size() || bytes[lf + 1] != '\0') continue;
        std::size_t end = lf;
        if (end >= from + 2 && bytes[end - 2] == '\r' && bytes[end - 1] == '\0') end -= 2;
        line.clear();
        append_utf16le(line, bytes.substr(from, end - from));
        on_line(line);
        from = lf + 2;
        search = from;
    }
    if (with_tail && (from < bytes.size() || tail_is_a_line)) {
        line.clear();
        append_utf16le(line, bytes.substr(from));
        on_line(line);
    }
}

}  // namespace

Outcome<ProcessOutput> run_captured(const std::string& program, const std::vector<std::string>& args) {
    auto run = host::current_host().run_captured(program, args);
    if (!run) return run.error();
    return ProcessOutput{run->exit_code, std::move(run->stdout_bytes), std::move(run->stderr_bytes)};
}

Outcome<std::unique_ptr<host::PipedChild>> spawn_piped(const std::string& program,
                                                       const std::vector<std::string>& args) {
    return host::current_host().spawn_piped(program, args);
}

Outcome<void> spawn_detached(const std::string& program, const std::vector<std::string>& args) {
    return host::current_host().spawn_detached(program, args);
}

std::string decode_process_output(std::string_view bytes) {
    if (!looks_like_utf16le(bytes)) return host::utf8_lossy(bytes);
    std::string text;
    text.reserve(bytes.size() / 2);
    append_utf16le(text, bytes);
    return text;
}

std::string wsl_error_text(const ProcessOutput& run) {
    std::string err = decode_process_output(run.stderr_bytes);
    if (!is_blank(err)) return err;
    std::string out = decode_process_output(run.stdout_bytes);
    return is_blank(out) ? err : out;
}

void read_output_lines(host::InputStream& stream, const LineReaderRules& rules, const LineHandler& on_line) {
    std::array<char, kLineReaderBuffer> buffer;
    std::string line;
    // Returns false when reading must stop.
    const auto finish = [&](bool had_lf) {
        if (!host::is_valid_utf8(line)) {
            line.clear();
            if (rules.invalid_line == LineReaderRules::InvalidLine::Skip) return true;
            if (rules.on_read_failure) rules.on_read_failure(kInvalidUtf8Text);
            return false;
        }
        if (had_lf && !line.empty() && line.back() == '\r') line.pop_back();
        on_line(line);
        line.clear();
        return true;
    };
    for (;;) {
        auto got = stream.read(buffer.data(), buffer.size());
        if (!got) {
            if (rules.on_read_failure) rules.on_read_failure(got.error().text);
            return;
        }
        const std::size_t n = got.value();
        if (n == 0) break;
        const std::string_view chunk(buffer.data(), n);
        std::size_t from = 0;
        while (from < n) {
            const std::size_t lf = chunk.find('\n', from);
            if (lf == npos) {
                line.append(chunk.substr(from));
                break;
            }
            line.append(chunk.substr(from, lf - from));
            from = lf + 1;
            if (!finish(true)) return;
        }
    }
    if (!line.empty()) finish(false);
}

namespace {

// One stream of the block reader. Until a block shows a sign that UTF-8 text never shows, the
// stream is read as UTF-8, but a line end in bytes that may still turn out to be UTF-16LE waits for
// the bytes that follow; once a block has shown such a sign, the stream stays UTF-16LE, so a read
// that ends inside a line of any language, or at an odd byte, changes nothing.
class BlockReader {
public:
    BlockReader(const BlockReaderRules& rules, const LineHandler& on_line) : rules_(rules), on_line_(on_line) {}

    void add(const char* data, std::size_t n) {
        pending_.append(data, n);
        if (!lf_after_cr_.empty()) {
            const std::string_view head = pending_.view().substr(0, lf_after_cr_.size());
            if (head.size() < lf_after_cr_.size() && lf_after_cr_.starts_with(head)) return;  // half an LF
            if (head == lf_after_cr_) pending_.drop_front(lf_after_cr_.size());
            lf_after_cr_ = {};
            if (pending_.empty()) return;
        }
        pass_lines(false);
    }

    void finish() {
        // Half a line end after a CR passed on belongs to that line.
        if (!lf_after_cr_.empty() && lf_after_cr_.starts_with(pending_.view())) pending_.clear();
        if (pending_.empty()) return;
        if (!wide_) pass_lines(true);
        if (pending_.empty()) return;
        std::string rest;
        if (wide_) {
            const std::string_view bytes = pending_.view();
            append_utf16le(rest, bytes.substr(0, bytes.size() & ~std::size_t{1}));
            if (bytes.size() % 2 != 0) host::append_utf8(rest, host::kReplacementCharacter);
        } else {
            rest = decode_process_output(pending_.view());
        }
        if (rules_.rest == BlockReaderRules::Rest::PassUnlessBlank && is_blank(rest)) return;
        if (rules_.on_rest) {
            rules_.on_rest(rest);
        } else {
            on_line_(rest);
        }
    }

private:
    // Passes on the finished lines of the pending bytes; `at_end`: no more bytes will come, so
    // nothing waits for them.
    void pass_lines(bool at_end) {
        const std::string_view bytes = pending_.view();
        const std::size_t n = bytes.size();
        const std::size_t even = n & ~std::size_t{1};
        if (!wide_) wide_ = shows_utf16le_sign(bytes.substr(0, even), pending_.last_lf_pair() != npos);
        if (wide_) {
            // An odd last byte is the first half of a unit; it stays for the next read.
            if (even == 0) return;
            const bool ends_in_cr = bytes[even - 2] == '\r' && bytes[even - 1] == '\0';
            const bool ends_in_lf = bytes[even - 2] == '\n' && bytes[even - 1] == '\0';
            if (ends_in_cr || ends_in_lf) {
                pass_utf16_lines(bytes.substr(0, ends_in_cr ? even - 2 : even), true, on_line_, ends_in_cr);
                pending_.drop_front(even);
                if (ends_in_cr) lf_after_cr_ = std::string_view("\n\0", 2);
            } else if (const std::size_t lf = pending_.last_lf_pair(); lf != npos) {
                pass_utf16_lines(bytes.substr(0, lf + 2), false, on_line_, false);
                pending_.drop_front(lf + 2);
            }
            return;
        }
        const bool ends_in_cr = bytes[n - 1] == '\r';
        const bool ends_in_lf = bytes[n - 1] == '\n';
        const std::size_t line_end = ends_in_cr || ends_in_lf ? n - 1 : pending_.last_lf_byte();
        if (line_end == npos) return;
        if (!at_end && utf8_line_end_must_wait(bytes, line_end, !passed_any_)) return;
        passed_any_ = true;
        if (ends_in_cr || ends_in_lf) {
            pass_utf8_lines(ends_in_cr ? bytes.substr(0, n - 1) : bytes, true, on_line_, ends_in_cr);
            pending_.clear();
            if (ends_in_cr) lf_after_cr_ = "\n";
        } else {
            pass_utf8_lines(bytes.substr(0, line_end + 1), false, on_line_, false);
            pending_.drop_front(line_end + 1);
        }
    }

    const BlockReaderRules& rules_;
    const LineHandler& on_line_;
    PendingBytes pending_;
    bool wide_ = false;        // decided UTF-16LE, for the rest of the stream
    bool passed_any_ = false;  // a line has been passed on as UTF-8
    // The line end of a line passed on at a CR that ended its block: the LF that may follow it, as
    // one byte (UTF-8) or as a byte pair (UTF-16LE); empty when the last block did not end in CR.
    std::string_view lf_after_cr_;
};

}  // namespace

// Each block is looked at only where it changes something: the decoding is chosen on the pending
// buffer's first kilobyte and its line feeds, finished lines are decoded once, when they are
// passed on, and an unfinished one is not decoded again until it ends.
void read_output_blocks(host::InputStream& stream, const BlockReaderRules& rules, const LineHandler& on_line) {
    std::array<char, kBlockSize> block;
    BlockReader reader(rules, on_line);
    for (;;) {
        auto got = stream.read(block.data(), block.size());
        if (!got) {
            if (rules.on_read_failure) rules.on_read_failure(got.error().text);
            break;
        }
        if (got.value() == 0) break;
        reader.add(block.data(), got.value());
    }
    reader.finish();
}

}  // namespace tessnode::wsl
