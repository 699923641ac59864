// The readers of a running child's output. The block reader's rules for telling UTF-8 from
// UTF-16LE in one stream are all here, in BlockReader and the scans it runs over each line.
#include "wsl/readers.hpp"

#include <algorithm>
#include <array>
#include <deque>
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
// How far past a line end in doubt the block reader looks before it settles the doubt, so that a
// child that writes fast cannot hold a line back either, and the outcome does not depend on how
// the pipe cut what came meanwhile. wsl.exe's lines are far shorter.
constexpr std::size_t kLookahead = 1024;

// More stray bytes than a line of Linux output holds by chance, and fewer than the characters of
// the shortest wsl.exe message.
constexpr std::size_t kFewUnits = 4;

using LineHandler = std::function<void(const std::string& line)>;
using TimePoint = std::chrono::steady_clock::time_point;

// Whether a code unit can stand in the text of a wsl.exe line. A unit whose high byte UTF-8 text
// never holds (a zero, a rare control: Latin, Greek, Cyrillic and the like) can, unless it is a
// control: a name or a path in a message may be in any such script. A unit whose two bytes UTF-8
// text may hold can only when it is of the other scripts of wsl.exe's languages: punctuation, CJK
// symbols and kana, ideographs, Hangul, fullwidth forms. Linux text read as UTF-16LE soon meets a
// unit that is none of these (a space or a digit as its high byte, say).
bool is_wsl_text_unit(char16_t unit) {
    if (!is_utf8_text_byte(static_cast<unsigned char>(unit >> 8))) {
        return unit == u'\t' || (unit >= 0x20 && !(unit >= 0x7F && unit <= 0x9F));
    }
    return (unit >= 0x2010 && unit <= 0x2027) || (unit >= 0x2030 && unit <= 0x203B) ||
           (unit >= 0x3000 && unit <= 0x30FF) || (unit >= 0x4E00 && unit <= 0x9FFF) ||
           (unit >= 0xAC00 && unit <= 0xD7A3) || (unit >= 0xFF01 && unit <= 0xFF5E);
}

// The bytes of a line read as a wsl.exe line from a given byte: its units are wsl.exe's text up to
// a CR LF (a line), or they are not (refuted), or they are as far as the bytes go (open).
class MessageScan {
public:
    enum class State { Unused, Open, Line, Refuted };

    MessageScan() = default;
    explicit MessageScan(std::size_t start) : state_(State::Open), start_(start), pos_(start) {}

    // Looks on from where it stopped, at the bytes before `limit`; `bytes` start with the line.
    void advance(std::string_view bytes, std::size_t limit) {
        limit = std::min(limit, bytes.size());
        while (state_ == State::Open && pos_ + 2 <= limit) {
            const auto low = static_cast<unsigned char>(bytes[pos_]);
            const auto high = static_cast<unsigned char>(bytes[pos_ + 1]);
            if (high == 0 && low >= 0x20 && low < 0x7F) {  // ASCII, most of wsl.exe's text
                zero_high_ = true;
                pos_ += 2;
                continue;
            }
            const char16_t unit = utf16le_unit(bytes, pos_);
            if (unit == u'\r') {
                if (pos_ + 4 > limit) return;
                state_ = utf16le_unit(bytes, pos_ + 2) == u'\n' ? State::Line : State::Refuted;
                return;
            }
            if (!is_wsl_text_unit(unit)) {
                state_ = State::Refuted;
                return;
            }
            zero_high_ = zero_high_ || high == 0;
            pos_ += 2;
        }
    }

    // The doubt about a line was settled for this reading.
    void favour() { favoured_ = true; }

    State state() const { return state_; }
    bool open() const { return state_ == State::Open; }
    std::size_t start() const { return start_; }
    // A line: where its CR LF begins. Refuted: the unit that refuted it.
    std::size_t pos() const { return pos_; }
    // Whether its bytes show wsl.exe's UTF-16LE: a zero high byte, which UTF-8 text never has.
    bool shows_utf16() const { return zero_high_ || favoured_; }

private:
    State state_ = State::Unused;
    std::size_t start_ = 0;
    std::size_t pos_ = 0;
    bool zero_high_ = false;
    bool favoured_ = false;
};

// Bytes read as UTF-8, as Linux programs write it (valid UTF-8 without a zero or a rare control
// byte, is_utf8_text_byte): where that text stops being text, each time, as the bytes that are
// not (a byte, or a character cut off), and, for a line, where its first LF or CR is.
class Utf8Scan {
public:
    enum class Ends { AtLineEnd, Never };
    explicit Utf8Scan(Ends ends = Ends::AtLineEnd) : ends_(ends) {}

    // Looks on from where it stopped; `on_stop(from, to)` gets the bytes that are not text.
    template <class OnStop>
    void advance(std::string_view bytes, OnStop on_stop) {
        while (!found_ && pos_ < bytes.size()) {
            if (needed_ == 0) {
                // Printable ASCII, most of what Linux programs print, changes nothing here.
                while (pos_ < bytes.size() && static_cast<unsigned char>(bytes[pos_] - 0x20) < 0x5F) ++pos_;
                if (pos_ == bytes.size()) return;
                char_start_ = pos_;
            }
            const auto byte = static_cast<unsigned char>(bytes[pos_]);
            if (needed_ > 0) {
                if (byte >= low_ && byte <= high_) {
                    --needed_;
                    low_ = 0x80;
                    high_ = 0xBF;
                    ++pos_;
                } else {
                    // The character is cut off; this byte is looked at anew.
                    stop(on_stop, char_start_, pos_);
                }
                continue;
            }
            if ((byte == '\n' || byte == '\r') && ends_ == Ends::AtLineEnd) {
                found_ = true;
                end_ = pos_;
                return;
            }
            if (!is_utf8_text_byte(byte)) {
                stop(on_stop, pos_, pos_ + 1);
            } else if (byte >= 0x80) {
                const host::Utf8Lead lead = host::utf8_lead(byte);
                if (lead.continuation < 0) {
                    stop(on_stop, pos_, pos_ + 1);
                } else {
                    needed_ = lead.continuation;
                    low_ = lead.first_low;
                    high_ = lead.first_high;
                }
            }
            ++pos_;
        }
    }

    bool found() const { return found_; }
    // Where the LF or CR is, once found.
    std::size_t end() const { return end_; }
    bool clean() const { return clean_; }

private:
    template <class OnStop>
    void stop(OnStop on_stop, std::size_t from, std::size_t to) {
        clean_ = false;
        needed_ = 0;
        on_stop(from, to);
    }

    Ends ends_;
    std::size_t pos_ = 0;
    std::size_t char_start_ = 0;
    int needed_ = 0;  // continuation bytes still to come
    unsigned char low_ = 0x80;
    unsigned char high_ = 0xBF;
    bool found_ = false;
    bool clean_ = true;
    std::size_t end_ = 0;
};

// Whether at least half of the units of `bytes`, and kFewUnits of them at least, hold a byte that
// is not UTF-8 text: how CJK and Hangul in UTF-16LE look to a UTF-8 reading, where Linux output
// with a stray byte here and there has few such units.
bool mostly_not_utf8(std::string_view bytes) {
    const std::size_t units = bytes.size() / 2;
    std::size_t bad_units = 0;
    std::size_t last_bad = npos;
    Utf8Scan scan(Utf8Scan::Ends::Never);
    scan.advance(bytes, [&](std::size_t from, std::size_t to) {
        for (std::size_t unit = from / 2; unit <= (to - 1) / 2 && unit < units; ++unit) {
            if (unit != last_bad) ++bad_units;
            last_bad = unit;
        }
    });
    return bad_units >= kFewUnits && bad_units * 2 >= units;
}

// The bytes not passed on yet, from the start of the line being read, and when they came.
class PendingBytes {
public:
    std::string_view view() const { return std::string_view(bytes_).substr(start_); }
    bool empty() const { return start_ == bytes_.size(); }

    void append(const char* data, std::size_t n, TimePoint now) {
        bytes_.append(data, n);
        arrivals_.push_back({dropped_ + bytes_.size() - start_, now});
    }

    // When the byte `at` of the view came.
    TimePoint arrival(std::size_t at) const {
        const auto it = std::upper_bound(arrivals_.begin(), arrivals_.end(), dropped_ + at,
                                         [](std::size_t offset, const Arrival& a) { return offset < a.end; });
        return it->time;
    }

    void drop_front(std::size_t count) {
        start_ += count;
        dropped_ += count;
        while (!arrivals_.empty() && arrivals_.front().end <= dropped_) arrivals_.pop_front();
        if (start_ == bytes_.size()) {
            bytes_.clear();
            start_ = 0;
        } else if (start_ >= bytes_.size() / 2) {
            // Compacting only once the dead part is the larger keeps the copying linear overall.
            bytes_.erase(0, start_);
            start_ = 0;
        }
    }

    void clear() { drop_front(view().size()); }

private:
    struct Arrival {
        std::size_t end;  // of the bytes that came, counted from the stream's start
        TimePoint time;
    };
    std::string bytes_;
    std::size_t start_ = 0;
    std::size_t dropped_ = 0;  // bytes of the stream before the view
    std::deque<Arrival> arrivals_;
};

// One stream of the block reader. Each line is judged on its own, from its first byte. It is read
// as UTF-8 up to its first LF or CR, and as a wsl.exe line (UTF-16LE to a CR LF) from its start,
// from that LF or CR (上 is 0A 4E), and from each character where its UTF-8 reading stops being
// text (that character, or its byte and the one before). A wsl.exe reading that reaches its CR LF
// makes the line: the UTF-8 text before it, then the message, as a terminal shows Linux output
// cut short and wsl.exe's text after it. When every such reading is refuted, the line is UTF-8,
// stray bytes becoming U+FFFD. While one is still open at the UTF-8 line end, the line is in doubt:
// it waits, but not past kUndecidedWait after its line end came, nor past kLookahead bytes after
// it, and is then UTF-8 unless an open reading shows UTF-16LE (a zero high byte, or bytes mostly
// not UTF-8): then it waits for that reading's CR LF. A reading that shows it ends the doubt at
// once. A stream can thus change its encoding at any byte, and the lines never depend on where
// the pipe cut them, only, for a line in doubt, on how long the child was quiet after it.
class BlockReader {
public:
    BlockReader(const BlockReaderRules& rules, const LineHandler& on_line) : rules_(rules), on_line_(on_line) {
        begin_line(false);
    }

    void add(const char* data, std::size_t n, TimePoint now) {
        pending_.append(data, n, now);
        pass_lines(now, false);
    }

    // Nothing came for a while: a line in doubt may be due.
    void wait_over(TimePoint now) { pass_lines(now, false); }

    // No more bytes will come: every line is settled, all but the rest.
    void close(TimePoint now) { pass_lines(now, true); }

    void finish(TimePoint now) {
        close(now);
        if (!pending_.empty()) pass_rest(pending_.view());
    }

    // While a line is in doubt: when it is due.
    std::optional<TimePoint> deadline() const {
        return in_doubt_ ? std::optional<TimePoint>(deadline_) : std::nullopt;
    }

private:
    void pass_lines(TimePoint now, bool at_end) {
        in_doubt_ = false;
        while (!pending_.empty()) {
            const std::string_view bytes = pending_.view();
            utf8_.advance(bytes, [&](std::size_t from, std::size_t) {
                if (from > 0) read_as_message_from(bytes, from - 1);
                read_as_message_from(bytes, from);
            });
            const bool ended = utf8_.found();
            if (ended && !deadline_known_) {
                deadline_ = pending_.arrival(utf8_.end()) + kUndecidedWait;
                deadline_known_ = true;
                read_as_message_from(bytes, utf8_.end());
            }
            // While the line end is in doubt, the readings look no further than kLookahead past it.
            const bool shown = shown_reading() != nullptr;
            const std::size_t window = ended ? utf8_.end() + 1 + kLookahead : npos;
            for (auto& scan : scans_) scan.advance(bytes, ended && !shown ? window : npos);
            if (!shown && shown_reading()) continue;  // now without that bound

            if (const MessageScan* line = ended_reading()) {
                pass_message_line(bytes, *line);
                continue;
            }
            // A line not ended yet, in either reading: at the end, the rest.
            if (open_reading() && (!ended || shown_reading())) return;
            if (open_reading()) {
                // In doubt.
                const bool due = at_end || now >= deadline_ || bytes.size() >= window;
                if (!due) {
                    in_doubt_ = true;
                    return;
                }
                bool favoured = false;
                for (auto& scan : scans_) {
                    if (scan.open() && mostly_not_utf8(bytes.substr(scan.start(), window - scan.start()))) {
                        scan.favour();
                        favoured = true;
                    }
                }
                if (favoured) continue;
            }
            if (!ended) return;
            pass_utf8_line(bytes);
        }
    }

    // A wsl.exe reading from byte `start`, unless one begun earlier at that parity covers it: the
    // units from there on are the same.
    void read_as_message_from(std::string_view bytes, std::size_t start) {
        MessageScan& scan = scans_[start % 2];
        if (scan.state() != MessageScan::State::Unused && scan.start() <= start) {
            scan.advance(bytes, start);
            if (scan.state() != MessageScan::State::Refuted || scan.pos() >= start) return;
        }
        scan = MessageScan(start);
    }

    // The reading that reached its CR LF first, if any.
    const MessageScan* ended_reading() const {
        const MessageScan* line = nullptr;
        for (const auto& scan : scans_) {
            if (scan.state() == MessageScan::State::Line && (!line || scan.pos() < line->pos())) line = &scan;
        }
        return line;
    }

    const MessageScan* open_reading() const {
        for (const auto& scan : scans_) {
            if (scan.open()) return &scan;
        }
        return nullptr;
    }

    const MessageScan* shown_reading() const {
        for (const auto& scan : scans_) {
            if (scan.open() && scan.shows_utf16()) return &scan;
        }
        return nullptr;
    }

    void pass_message_line(std::string_view bytes, const MessageScan& line) {
        line_ = host::utf8_lossy(bytes.substr(0, line.start()));
        append_utf16le(line_, bytes.substr(line.start(), line.pos() - line.start()));
        on_line_(line_);
        drop(line.pos() + 4, false);
    }

    void pass_utf8_line(std::string_view bytes) {
        const std::size_t end = utf8_.end();
        const bool cr = bytes[end] == '\r';
        // The LF of a CR LF whose CR ended the line before.
        if (after_cr_ && end == 0 && !cr) {
            drop(1, false);
            return;
        }
        const std::string_view text = bytes.substr(0, end);
        if (utf8_.clean()) {
            line_.assign(text);  // valid UTF-8 already
        } else {
            line_ = host::utf8_lossy(text);
        }
        on_line_(line_);
        drop(end + 1, cr);
    }

    // What is left at the end of the stream: the start of a wsl.exe line when a reading that is
    // still open shows UTF-16LE, an odd last byte then becoming U+FFFD; otherwise UTF-8.
    void pass_rest(std::string_view bytes) {
        const MessageScan* message = shown_reading();
        if (!message) {
            for (auto& scan : scans_) {
                if (scan.open() && mostly_not_utf8(bytes.substr(scan.start()))) {
                    message = &scan;
                    break;
                }
            }
        }
        std::string rest;
        if (message) {
            const std::string_view wide = bytes.substr(message->start());
            rest = host::utf8_lossy(bytes.substr(0, message->start()));
            append_utf16le(rest, wide.substr(0, wide.size() & ~std::size_t{1}));
            if (wide.size() % 2 != 0) host::append_utf8(rest, host::kReplacementCharacter);
        } else {
            rest = host::utf8_lossy(bytes);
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
    void drop(std::size_t count, bool after_cr) {
        pending_.drop_front(count);
        begin_line(after_cr);
    }

    void begin_line(bool after_cr) {
        utf8_ = Utf8Scan();
        scans_ = {MessageScan(0), MessageScan()};
        deadline_known_ = false;
        after_cr_ = after_cr;
    }

    const BlockReaderRules& rules_;
    const LineHandler& on_line_;
    PendingBytes pending_;
    // The line being read.
    Utf8Scan utf8_;
    std::array<MessageScan, 2> scans_;  // the earliest wsl.exe reading not refuted, at each parity
    bool after_cr_ = false;             // it begins right after a CR that ended the line before
    bool deadline_known_ = false;
    TimePoint deadline_;
    bool in_doubt_ = false;
    std::string line_;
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

void read_output_blocks(host::InputStream& stream, const BlockReaderRules& rules, const LineHandler& on_line) {
    read_output_blocks(stream, rules, on_line, [] { return std::chrono::steady_clock::now(); });
}

// Each byte is looked at a bounded number of times: the scans of a line resume where they stopped
// when a block arrives, and a line is decoded once, when it is passed on.
void read_output_blocks(host::InputStream& stream, const BlockReaderRules& rules, const LineHandler& on_line,
                        const ReaderClock& clock) {
    std::array<char, kBlockSize> block;
    BlockReader reader(rules, on_line);
    for (;;) {
        // Only a line in doubt makes a read give up, when that line is due; any other waits.
        const std::optional<TimePoint> deadline = reader.deadline();
        auto got = deadline ? stream.read_within(block.data(), block.size(),
                                                 std::chrono::floor<std::chrono::milliseconds>(
                                                     std::max(*deadline - clock(), TimePoint::duration::zero())))
                            : without_limit(stream.read(block.data(), block.size()));
        if (!got) {
            // The lines read so far come before the failure, the rest after it.
            reader.close(clock());
            if (rules.on_read_failure) rules.on_read_failure(got.error().text);
            break;
        }
        if (!got.value()) {
            // Waited out, to the millisecond the read counts in.
            reader.wait_over(std::max(clock(), *deadline));
        } else if (*got.value() == 0) {
            break;
        } else {
            reader.add(block.data(), *got.value(), clock());
        }
    }
    reader.finish(clock());
}

std::string decode_output_lines(std::string_view bytes) {
    std::string text;
    BlockReaderRules rules;
    rules.rest = BlockReaderRules::Rest::PassAlways;
    rules.on_rest = [&](const std::string& rest) { text += rest; };
    const LineHandler on_line = [&](const std::string& line) { text += line + '\n'; };
    BlockReader reader(rules, on_line);
    reader.add(bytes.data(), bytes.size(), TimePoint());
    reader.finish(TimePoint());
    return text;
}

}  // namespace tessnode::wsl
