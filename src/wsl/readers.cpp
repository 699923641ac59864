// The readers of a running child's output. The block reader's rules for telling UTF-8 from
// UTF-16LE in one stream are all here, in BlockReader and the two scans it runs over each line.
#include "wsl/readers.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "platform/host/utf8.hpp"
#include "wsl/encoding.hpp"
#include "wsl/text.hpp"

namespace tessnode::wsl {
namespace {

constexpr std::size_t kLineReaderBuffer = 8192;
constexpr std::size_t kBlockSize = 1024;
constexpr const char* kInvalidUtf8Text = "the output is not valid UTF-8";
constexpr std::size_t npos = std::string::npos;
// How far past a line end in doubt the block reader looks for the end of a UTF-16LE line before it
// settles the doubt: wsl.exe's lines are far shorter, so a child that keeps writing never holds a
// line back for longer than this.
constexpr std::size_t kLookahead = 1024;

using LineHandler = std::function<void(const std::string& line)>;

// Where a line ends: its text ends at `text_end` and the next line begins at `next`. `after_cr`:
// the line ended at a CR, and an LF right after it may still belong to that line end.
struct LineEnd {
    std::size_t text_end = 0;
    std::size_t next = 0;
    bool after_cr = false;
};

// A line read as a wsl.exe message from its first byte: its units read as message text up to its
// line end (a line), or they do not (refuted), or they do as far as the bytes go (open). Its line
// end is a CR LF. A bare LF or CR ends it only when it holds a unit below U+0100 (a space, a digit,
// a Latin letter): wsl.exe ends its lines with CR LF, and units of ideographs alone before a bare
// one are rather UTF-8 text, its LF, and a unit whose low byte is zero (一 is 00 4E).
class Utf16Scan {
public:
    enum class State { Open, Line, Refuted };

    // Looks on at the line's bytes from where it stopped; `bytes` start where the line does.
    void advance(std::string_view bytes) {
        while (state_ == State::Open && pos_ + 2 <= bytes.size()) {
            // Units of two printable ASCII bytes, or of one and a zero, are message text.
            const auto low = static_cast<unsigned char>(bytes[pos_]);
            const auto high = static_cast<unsigned char>(bytes[pos_ + 1]);
            if (low >= 0x20 && low < 0x7F && (high == 0 || (high >= 0x20 && high < 0x7F))) {
                latin_ = latin_ || high == 0;
                pos_ += 2;
                continue;
            }
            const char16_t unit = utf16le_unit(bytes, pos_);
            if (unit == u'\n') {
                end_line({pos_, pos_ + 2, false}, latin_);
            } else if (unit == u'\r') {
                if (pos_ + 4 > bytes.size()) {
                    // The LF that may follow has not come yet.
                    if (latin_) end_line({pos_, pos_ + 2, true}, true);
                    return;
                }
                if (utf16le_unit(bytes, pos_ + 2) == u'\n') {
                    end_line({pos_, pos_ + 4, false}, true);
                } else {
                    end_line({pos_, pos_ + 2, false}, latin_);
                }
            } else if (unit >= 0xD800 && unit <= 0xDBFF) {
                if (pos_ + 4 > bytes.size()) return;
                const char16_t low = utf16le_unit(bytes, pos_ + 2);
                if (low < 0xDC00 || low > 0xDFFF) {
                    state_ = State::Refuted;
                } else {
                    pos_ += 4;
                }
            } else if ((unit >= 0xDC00 && unit <= 0xDFFF) || !is_message_unit(unit)) {
                state_ = State::Refuted;
            } else {
                latin_ = latin_ || unit < 0x100;
                pos_ += 2;
            }
        }
    }

    State state() const { return state_; }
    const LineEnd& end() const { return end_; }

private:
    void end_line(LineEnd end, bool shown) {
        state_ = shown ? State::Line : State::Refuted;
        end_ = end;
    }

    State state_ = State::Open;
    std::size_t pos_ = 0;
    bool latin_ = false;  // a unit below U+0100 seen
    LineEnd end_;
};

// A line read as UTF-8 up to its first line end: where that is, whether its text is as Linux
// programs write it (valid UTF-8 without a zero or a rare control byte: is_utf8_text_byte), and
// where its first zero byte is.
class Utf8Scan {
public:
    void advance(std::string_view bytes) {
        while (!found_ && pos_ < bytes.size()) {
            if (!clean_ && first_zero_ != npos) {
                // All that is left to learn is where the line ends.
                while (pos_ < bytes.size() && bytes[pos_] != '\n' && bytes[pos_] != '\r') ++pos_;
                if (pos_ == bytes.size()) return;
            } else if (validator_.at_boundary()) {
                // Printable ASCII, most of what Linux programs print, changes nothing here.
                while (pos_ < bytes.size() && static_cast<unsigned char>(bytes[pos_] - 0x20) < 0x60) ++pos_;
                if (pos_ == bytes.size()) return;
            }
            const auto byte = static_cast<unsigned char>(bytes[pos_]);
            if (byte == '\n' || byte == '\r') {
                found_ = true;
                clean_ = clean_ && validator_.valid() && validator_.at_boundary();
                end_ = {pos_, pos_ + 1, byte == '\r'};
                return;
            }
            if (byte == 0 && first_zero_ == npos) first_zero_ = pos_;
            clean_ = clean_ && is_utf8_text_byte(byte) && validator_.take(byte);
            ++pos_;
        }
    }

    bool found() const { return found_; }
    const LineEnd& end() const { return end_; }
    // Whether the text is as Linux programs write it: of the line once found, else of the bytes so
    // far (a sequence they cut off aside).
    bool clean() const { return clean_ && validator_.valid(); }
    std::size_t first_zero() const { return first_zero_; }

private:
    std::size_t pos_ = 0;
    bool found_ = false;
    bool clean_ = true;
    std::size_t first_zero_ = npos;
    host::Utf8Validator validator_;
    LineEnd end_;
};

// Whether bytes (a rest at the end of a stream, say) that a UTF-16LE reading does not rule out
// show it: a zero, a control byte UTF-8 text never holds, or bytes that are not UTF-8 (a sequence
// cut off at the very end aside).
bool shows_utf16le(std::string_view bytes) {
    host::Utf8Validator validator;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (!is_utf8_text_byte(byte) || !validator.take(byte)) return true;
    }
    return false;
}

// When a line end in doubt is settled as things stand (the child has gone quiet, the stream has
// ended, or the line has been outrun by kLookahead bytes), the line is UTF-8 unless the bytes that
// follow it read as more of a UTF-16LE line that began with it: a zero at an odd offset from its
// start (the high byte of an ASCII character of such a line), or bytes that are not UTF-8. A
// message that starts right after the line, at an odd offset, has its zeros at even ones.
bool utf8_reading_holds(std::string_view bytes, const LineEnd& end) {
    for (std::size_t i = 1; i < bytes.size(); i += 2) {
        if (bytes[i] == '\0') return false;
    }
    host::Utf8Validator validator;
    for (std::size_t i = end.next; i < bytes.size(); ++i) {
        if (!validator.take(static_cast<unsigned char>(bytes[i]))) return false;
    }
    return true;
}

// The bytes not passed on yet, from the start of the line being read.
class PendingBytes {
public:
    std::string_view view() const { return std::string_view(bytes_).substr(start_); }
    bool empty() const { return start_ == bytes_.size(); }
    void append(const char* data, std::size_t n) { bytes_.append(data, n); }

    void drop_front(std::size_t count) {
        start_ += count;
        if (start_ == bytes_.size()) {
            clear();
        } else if (start_ >= bytes_.size() / 2) {
            // Compacting only once the dead part is the larger keeps the copying linear overall.
            bytes_.erase(0, start_);
            start_ = 0;
        }
    }

    void clear() {
        bytes_.clear();
        start_ = 0;
    }

private:
    std::string bytes_;
    std::size_t start_ = 0;
};

// One stream of the block reader. Each line is judged on its own, from its first byte: read as a
// wsl.exe message (Utf16Scan) and as UTF-8 (Utf8Scan), it is a UTF-16LE line when its units reach
// their line end as message text, and a UTF-8 line when they do not. While the first could still
// turn out either way and the UTF-8 line has ended with text as Linux programs write it, the line
// is in doubt: it waits for more bytes, for kUndecidedWait at most, and is then settled as it
// stands (utf8_reading_holds). A UTF-16LE line whose UTF-8 reading is no such text waits for its
// line end. A stream can thus change its encoding at any line end, also one at an odd offset of a
// read, and a line's reading never depends on where the pipe cut it, only, for a line in doubt, on
// whether the child went quiet after it.
class BlockReader {
public:
    BlockReader(const BlockReaderRules& rules, const LineHandler& on_line) : rules_(rules), on_line_(on_line) {}

    void add(const char* data, std::size_t n) {
        pending_.append(data, n);
        pass_lines(Mode::Streaming);
    }

    // Nothing came within kUndecidedWait.
    void quiet() { pass_lines(Mode::Quiet); }

    void finish() { pass_lines(Mode::End); }

    // A line is in doubt: the next read waits for kUndecidedWait at most.
    bool in_doubt() const { return in_doubt_; }

private:
    enum class Mode {
        Streaming,  // more bytes may come at once
        Quiet,      // the child has written nothing for a while
        End,        // no more bytes will come
    };

    void pass_lines(Mode mode) {
        in_doubt_ = false;
        for (;;) {
            if (!take_lf_after_cr(mode)) return;
            const std::string_view bytes = pending_.view();
            if (bytes.empty()) return;
            utf8_.advance(bytes);
            // The UTF-8 reading of a line in doubt is kept open for kLookahead bytes past it.
            const bool in_question = utf8_.found() && utf8_.clean() && !utf16_favoured_;
            const std::size_t lookahead_end = in_question ? utf8_.end().text_end + 1 + kLookahead : npos;
            const std::string_view looked_at = bytes.substr(0, std::min(bytes.size(), lookahead_end));
            utf16_.advance(looked_at);
            switch (utf16_.state()) {
                case Utf16Scan::State::Line:
                    pass_utf16_line(bytes, utf16_.end());
                    continue;
                case Utf16Scan::State::Refuted: {
                    const Split split = split_at_zero(bytes, mode);
                    if (split == Split::Done) continue;
                    if (split == Split::Wait) return;
                    if (utf8_.found()) {
                        pass_utf8_line(bytes, utf8_.end());
                        continue;
                    }
                    break;
                }
                case Utf16Scan::State::Open:
                    if (!in_question) break;
                    const bool outrun = bytes.size() >= lookahead_end;
                    if (mode == Mode::Streaming && !outrun) {
                        in_doubt_ = true;
                        return;
                    }
                    if (utf8_reading_holds(looked_at, utf8_.end())) {
                        pass_utf8_line(bytes, utf8_.end());
                        continue;
                    }
                    if (outrun) {
                        // Settled for UTF-16LE: the line waits for its end, however long it is.
                        utf16_favoured_ = true;
                        continue;
                    }
                    break;
            }
            if (mode == Mode::End) pass_rest(bytes);
            return;
        }
    }

    // The LF that may complete a CR passed on as a line end yields no line of its own. After a
    // UTF-8 CR, a 0x0A byte may instead be the low byte of a unit that begins a wsl.exe message
    // (上 is 0A 4E): it stays when the message reads from it to its line end. Returns false when
    // that cannot be told yet, or nothing more can be read.
    bool take_lf_after_cr(Mode mode) {
        if (lf_after_cr_.empty()) return true;
        const std::string_view bytes = pending_.view();
        const std::string_view head = bytes.substr(0, lf_after_cr_.size());
        if (head.size() < lf_after_cr_.size() && lf_after_cr_.starts_with(head)) {
            // The rest of it is on its way; at the end, half of it belongs to that line too.
            if (mode == Mode::End) {
                pending_.clear();
                lf_after_cr_ = {};
            }
            return false;
        }
        if (head == lf_after_cr_) {
            bool message = false;
            if (lf_after_cr_.size() == 1) {
                const std::string_view looked_at = bytes.substr(0, kLookahead);
                Utf16Scan scan;
                scan.advance(looked_at);
                if (scan.state() == Utf16Scan::State::Open && mode == Mode::Streaming &&
                    looked_at.size() < kLookahead) {
                    in_doubt_ = true;
                    return false;
                }
                message = scan.state() == Utf16Scan::State::Line;
            }
            if (!message) pending_.drop_front(lf_after_cr_.size());
        }
        lf_after_cr_ = {};
        return true;
    }

    enum class Split { No, Done, Wait };

    // A UTF-8 line that runs into a zero byte: Linux output that stopped without its line end, and
    // a wsl.exe message right after it. The message begins at the character of that zero (its
    // high byte, or the low byte of a unit such as 一) when its units reach their line end there;
    // the UTF-8 before it then begins the line.
    Split split_at_zero(std::string_view bytes, Mode mode) {
        const std::size_t zero = utf8_.first_zero();
        const std::size_t text_end = utf8_.found() ? utf8_.end().text_end : bytes.size();
        if (zero == npos || zero >= text_end) return Split::No;
        bool wait = false;
        for (const std::size_t start : {zero - 1, zero}) {
            if (start == 0 || start > zero) continue;
            const std::string_view looked_at = bytes.substr(start, kLookahead);
            Utf16Scan message;
            message.advance(looked_at);
            const auto state = message.state();
            if (state == Utf16Scan::State::Line || (state == Utf16Scan::State::Open && mode == Mode::End)) {
                line_ += host::utf8_lossy(bytes.substr(0, start));
                drop(start);
                return Split::Done;
            }
            wait = wait || (state == Utf16Scan::State::Open && looked_at.size() < kLookahead);
        }
        return wait && mode != Mode::End ? Split::Wait : Split::No;
    }

    void pass_utf8_line(std::string_view bytes, LineEnd end) {
        const std::string_view text = bytes.substr(0, end.text_end);
        if (utf8_.clean()) {
            line_ += text;  // valid UTF-8 already
        } else {
            line_ += host::utf8_lossy(text);
        }
        pass(end, "\n");
    }

    void pass_utf16_line(std::string_view bytes, LineEnd end) {
        append_utf16le(line_, bytes.substr(0, end.text_end));
        pass(end, std::string_view("\n\0", 2));
    }

    void pass(LineEnd end, std::string_view lf) {  // a copy: dropping the line resets the scans
        on_line_(line_);
        line_.clear();
        drop(end.next);
        if (end.after_cr) lf_after_cr_ = lf;
    }

    // What is left at the end of the stream: UTF-16LE when that reading holds and the bytes show
    // it, an odd last byte then becoming U+FFFD; otherwise UTF-8.
    void pass_rest(std::string_view bytes) {
        std::string rest = std::move(line_);
        line_.clear();
        // Without a line end the UTF-8 scan has seen every byte already.
        const bool shows_utf16 = utf8_.found() ? shows_utf16le(bytes) : !utf8_.clean();
        if (utf16_.state() != Utf16Scan::State::Refuted && shows_utf16) {
            append_utf16le(rest, bytes.substr(0, bytes.size() & ~std::size_t{1}));
            if (bytes.size() % 2 != 0) host::append_utf8(rest, host::kReplacementCharacter);
        } else {
            rest += host::utf8_lossy(bytes);
        }
        pending_.clear();
        if (rules_.rest == BlockReaderRules::Rest::PassUnlessBlank && is_blank(rest)) return;
        if (rules_.on_rest) {
            rules_.on_rest(rest);
        } else {
            on_line_(rest);
        }
    }

    // The next line begins `count` bytes on and is judged afresh.
    void drop(std::size_t count) {
        pending_.drop_front(count);
        utf8_ = {};
        utf16_ = {};
        utf16_favoured_ = false;
    }

    const BlockReaderRules& rules_;
    const LineHandler& on_line_;
    PendingBytes pending_;
    Utf8Scan utf8_;
    Utf16Scan utf16_;
    bool utf16_favoured_ = false;  // the doubt about this line was settled for UTF-16LE
    bool in_doubt_ = false;
    // Text of the line being read that came before a change of encoding inside it.
    std::string line_;
    // The LF (one byte, or a UTF-16LE unit) that may complete a CR which ended the bytes read when
    // its line was passed on; empty otherwise.
    std::string_view lf_after_cr_;
};

}  // namespace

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

host::Outcome<std::optional<std::size_t>> without_limit(host::Outcome<std::size_t> read) {
    if (!read) return read.error();
    return std::optional<std::size_t>(read.value());
}

}  // namespace

// Each byte is looked at a bounded number of times: the scans of a line resume where they stopped
// when a block arrives, and a line is decoded once, when it is passed on.
void read_output_blocks(host::InputStream& stream, const BlockReaderRules& rules, const LineHandler& on_line) {
    std::array<char, kBlockSize> block;
    BlockReader reader(rules, on_line);
    for (;;) {
        // Only a line in doubt makes a read give up after a while; any other waits for the child.
        auto got = reader.in_doubt() ? stream.read_within(block.data(), block.size(), kUndecidedWait)
                                     : without_limit(stream.read(block.data(), block.size()));
        if (!got) {
            if (rules.on_read_failure) rules.on_read_failure(got.error().text);
            break;
        }
        if (!got.value()) {
            reader.quiet();
        } else if (*got.value() == 0) {
            break;
        } else {
            reader.add(block.data(), *got.value());
        }
    }
    reader.finish();
}

}  // namespace tessnode::wsl
