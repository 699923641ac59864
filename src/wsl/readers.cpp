// The readers of a running child's output. The block reader's rules for telling UTF-8 from
// UTF-16LE in one stream are all here, in BlockReader and the scans it runs over each line.
#include "wsl/readers.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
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
// How far past a line end in doubt the block reader looks for the CR LF of a wsl.exe line before it
// takes the line for UTF-8: wsl.exe's lines are far shorter. So a child that writes fast cannot
// hold a line back either, and the outcome does not depend on how the pipe cut what came meanwhile.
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
constexpr bool is_wsl_text_unit(char16_t unit) {
    if (!is_utf8_text_byte(static_cast<unsigned char>(unit >> 8))) {
        return unit == u'\t' || (unit >= 0x20 && !(unit >= 0x7F && unit <= 0x9F));
    }
    return (unit >= 0x2010 && unit <= 0x2027) || (unit >= 0x2030 && unit <= 0x203B) ||
           (unit >= 0x3000 && unit <= 0x30FF) || (unit >= 0x4E00 && unit <= 0x9FFF) ||
           (unit >= 0xAC00 && unit <= 0xD7A3) || (unit >= 0xFF01 && unit <= 0xFF5E);
}

// is_wsl_text_unit for every unit, one bit each, for the scans that ask it of every unit.
class WslTextUnits {
public:
    constexpr WslTextUnits() {
        for (std::uint32_t unit = 0; unit <= 0xFFFF; ++unit) {
            if (is_wsl_text_unit(static_cast<char16_t>(unit))) words_[unit / 64] |= std::uint64_t{1} << (unit % 64);
        }
    }
    bool has(char16_t unit) const { return (words_[unit / 64] >> (unit % 64)) & 1; }

private:
    std::array<std::uint64_t, 0x10000 / 64> words_{};
};
constexpr WslTextUnits kWslTextUnits;

// Bytes of the stream read as a wsl.exe line from a given byte: its units are wsl.exe's text up to
// a CR LF (a line), or they are not (refuted), or they are as far as the bytes go (open). Places
// are counted from the stream's start, so that a reading can run on from one line into the next.
class MessageScan {
public:
    enum class State { Unused, Open, Line, Refuted };

    MessageScan() = default;
    explicit MessageScan(std::size_t start) : state_(State::Open), pos_(start) {}

    // Looks on from where it stopped, at the bytes before `limit`; `bytes` are the stream's from
    // `base` on, `limit` counted from there too, and the reading has not stopped before `base`.
    void advance(std::string_view bytes, std::size_t base, std::size_t limit) {
        if (state_ != State::Open) return;
        limit = std::min(limit, bytes.size());
        std::size_t at = pos_ - base;
        while (at + 2 <= limit) {
            const char16_t unit = utf16le_unit(bytes, at);
            if (!kWslTextUnits.has(unit)) {
                if (unit == u'\r') {
                    if (at + 4 > limit) break;
                    state_ = utf16le_unit(bytes, at + 2) == u'\n' ? State::Line : State::Refuted;
                } else {
                    state_ = State::Refuted;
                }
                break;
            }
            at += 2;
            if (!is_utf8_text_byte(static_cast<unsigned char>(unit >> 8))) {
                foreign_end_ = base + at;
                if (unit <= 0xFF) zero_high_end_ = base + at;  // ASCII, most of wsl.exe's text
            }
        }
        pos_ = base + at;
    }

    // The first unit from `from` on whose high byte UTF-8 text never holds (ASCII, Latin, Cyrillic
    // and the like), among those looked at; npos if none. `bytes` are the stream's from `base` on.
    std::size_t first_foreign(std::string_view bytes, std::size_t base, std::size_t from) {
        if (foreign_end_ <= from) return npos;
        // Found for an earlier place, it is the first from any place up to it too.
        if (first_foreign_ == npos || first_foreign_ < from) {
            std::size_t at = from - base;
            while (is_utf8_text_byte(static_cast<unsigned char>(bytes[at + 1]))) at += 2;
            first_foreign_ = base + at;
        }
        return first_foreign_;
    }

    State state() const { return state_; }
    bool open() const { return state_ == State::Open; }
    // A line: where its CR LF begins. Refuted: the unit that refuted it.
    std::size_t pos() const { return pos_; }
    // Whether its units from `from` on show wsl.exe's UTF-16LE: a zero high byte, which UTF-8 text
    // never has.
    bool zero_high_since(std::size_t from) const { return zero_high_end_ > from; }

private:
    State state_ = State::Unused;
    std::size_t pos_ = 0;
    std::size_t zero_high_end_ = 0;  // just past the last unit with a zero high byte
    std::size_t foreign_end_ = 0;    // just past the last unit with a high byte not UTF-8 text
    std::size_t first_foreign_ = npos;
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
    // Where the view begins in the stream.
    std::size_t offset() const { return dropped_; }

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
// as UTF-8 up to its first LF or CR, and as a wsl.exe line (UTF-16LE to a CR LF) from its start
// (whose LF or CR may be a character's low byte: 上 is 0A 4E) and from each character where its
// UTF-8 reading stops being text (that character, or its byte and the one before). A reading that
// reaches its CR LF makes the line: the UTF-8 text before it, then the message, as a terminal
// shows Linux output cut short and wsl.exe's text after it (weigh_foreign_unit tells where that
// text begins). When every such reading is refuted, the line is UTF-8, stray bytes becoming
// U+FFFD. While one is still open at the UTF-8 line end, the line is in doubt: it waits, but not
// past kUndecidedWait after its line end came, and is then UTF-8 unless an open reading shows
// UTF-16LE (a zero high byte, or what came mostly not UTF-8): then it waits for that reading's
// CR LF. A reading that shows it ends the doubt at once; one that runs kLookahead bytes past the
// line end without a CR LF is no wsl.exe line and ends it too. A stream can thus change its
// encoding at any byte, and the lines never depend on where the pipe cut them, only, for a line in
// doubt, on how long the child was quiet after it.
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
    // The wsl.exe reading of the line being read at one parity, from the earliest place there.
    struct Reading {
        // Begun there, or earlier and run on to there: from there on, its units are the same.
        MessageScan scan;
        std::size_t from = npos;  // in the stream; npos: the line has no reading at this parity
        bool favoured = false;    // the doubt about the line was settled for it
        bool weighed = false;     // its first unit in ASCII, Latin, Cyrillic... was looked at
        bool linux_text = false;  // it is this line and Linux text after it (weigh_foreign_unit)

        bool in_line() const { return from != npos && !linux_text; }
        bool open() const { return in_line() && scan.open(); }
        bool ended() const { return in_line() && scan.state() == MessageScan::State::Line; }
        bool shows_utf16() const { return open() && (favoured || scan.zero_high_since(from)); }
    };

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
            }
            // While the line end is in doubt, the readings look no further than kLookahead past it.
            const bool shown = shown_reading() != nullptr;
            const std::size_t window = ended ? utf8_.end() + 1 + kLookahead : npos;
            for (auto& reading : readings_) {
                if (!reading.in_line()) continue;
                reading.scan.advance(bytes, pending_.offset(), ended && !shown ? window : npos);
                weigh_foreign_unit(bytes, reading);
            }
            if (!shown && shown_reading()) continue;  // now without that bound

            if (const Reading* line = ended_reading()) {
                pass_message_line(bytes, *line);
                continue;
            }
            // A line not ended yet, in either reading: at the end, the rest.
            if (open_reading() && (!ended || shown_reading())) return;
            if (open_reading() && bytes.size() < window) {
                // In doubt.
                if (!at_end && now < deadline_) {
                    in_doubt_ = true;
                    return;
                }
                if (favour_readings(bytes.substr(0, window))) continue;
            }
            if (!ended) return;
            pass_utf8_line(bytes);
        }
    }

    // A wsl.exe reading from byte `at` of the line, unless the one at that parity covers it: begun
    // earlier, in this line or in one before, and not stopped before there.
    void read_as_message_from(std::string_view bytes, std::size_t at) {
        const std::size_t base = pending_.offset();
        const std::size_t start = base + at;
        Reading& reading = readings_[start % 2];
        MessageScan& scan = reading.scan;
        if (scan.state() != MessageScan::State::Unused && (!scan.open() || scan.pos() >= base)) {
            scan.advance(bytes, base, at);
            if (scan.pos() >= start) {
                if (reading.from == npos) reading.from = start;
                return;
            }
        }
        reading = Reading{MessageScan(start), start};
    }

    // wsl.exe's text in ASCII, Latin, Cyrillic and the like begins where the UTF-8 reading stops,
    // at a high byte that UTF-8 text never holds. A reading whose first such unit comes after UTF-8
    // text (its last character perhaps cut short), from the reading's start or from the line's
    // UTF-8 line end, is a Linux line cut short and then the message: the reading begins at that
    // unit, and the bytes before it are UTF-8. When the unit is past the line end, the line is a
    // whole Linux line and the reading not its own.
    void weigh_foreign_unit(std::string_view bytes, Reading& reading) {
        if (reading.weighed) return;
        const std::size_t found = reading.scan.first_foreign(bytes, pending_.offset(), reading.from);
        if (found == npos) return;
        reading.weighed = true;
        const std::size_t unit = found - pending_.offset();
        // UTF-8 text up to the unit, its last character perhaps cut short.
        const auto text_up_to_unit = [&](std::size_t from) {
            Utf8Scan scan(Utf8Scan::Ends::Never);
            scan.advance(bytes.substr(from, unit - from), [](std::size_t, std::size_t) {});
            return scan.clean();
        };
        // Without a line end yet, the unit is before it.
        const bool after_line_end = utf8_.found() && unit > utf8_.end();
        if (text_up_to_unit(reading.from - pending_.offset()) || (after_line_end && text_up_to_unit(utf8_.end()))) {
            if (after_line_end) {
                reading.linux_text = true;
            } else {
                reading.from = found;
            }
        }
    }

    // The reading that reached its CR LF first, if any.
    const Reading* ended_reading() const {
        const Reading* line = nullptr;
        for (const auto& reading : readings_) {
            if (reading.ended() && (!line || reading.scan.pos() < line->scan.pos())) line = &reading;
        }
        return line;
    }

    const Reading* open_reading() const {
        for (const auto& reading : readings_) {
            if (reading.open()) return &reading;
        }
        return nullptr;
    }

    const Reading* shown_reading() const {
        for (const auto& reading : readings_) {
            if (reading.shows_utf16()) return &reading;
        }
        return nullptr;
    }

    // Settles the doubt about a line for each open reading whose units in `bytes` are mostly not
    // UTF-8; whether there was one.
    bool favour_readings(std::string_view bytes) {
        bool favoured = false;
        for (auto& reading : readings_) {
            if (reading.open() && mostly_not_utf8(bytes.substr(reading.from - pending_.offset()))) {
                reading.favoured = true;
                favoured = true;
            }
        }
        return favoured;
    }

    void pass_message_line(std::string_view bytes, const Reading& line) {
        const std::size_t start = line.from - pending_.offset();
        const std::size_t end = line.scan.pos() - pending_.offset();
        line_ = host::utf8_lossy(bytes.substr(0, start));
        append_utf16le(line_, bytes.substr(start, end - start));
        on_line_(line_);
        drop(end + 4, false);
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
        const Reading* message = shown_reading();
        if (!message && favour_readings(bytes)) message = shown_reading();
        std::string rest;
        if (message) {
            const std::size_t start = message->from - pending_.offset();
            const std::string_view wide = bytes.substr(start);
            rest = host::utf8_lossy(bytes.substr(0, start));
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
        for (auto& reading : readings_) reading = Reading{std::move(reading.scan)};
        read_as_message_from(pending_.view(), 0);
        deadline_known_ = false;
        after_cr_ = after_cr;
    }

    const BlockReaderRules& rules_;
    const LineHandler& on_line_;
    PendingBytes pending_;
    // The line being read.
    Utf8Scan utf8_;
    std::array<Reading, 2> readings_;
    bool after_cr_ = false;  // it begins right after a CR that ended the line before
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

// Each byte is looked at a bounded number of times: the scans resume where they stopped when a
// block arrives and when the next line begins, and a line is decoded once, when it is passed on.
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
