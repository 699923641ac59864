#include "wsl/instances.hpp"

#include "wsl/process.hpp"
#include "wsl/text.hpp"
#include "wsl/time_limits.hpp"

namespace tessnode::wsl {
namespace {

// Where the name may begin, in the order a backtracking match of "^\s*(\*)?\s*(.+?)" tries it:
// after the asterisk (when the leading white space ends in one) with the white space after it taken
// greedily and then given back one by one, then at every earlier position from the end of the
// leading white space down to the start of the line.
struct NameStart {
    std::size_t position;
    bool after_asterisk;
};

std::vector<NameStart> name_starts(const std::u32string& s) {
    std::size_t lead = 0;
    while (lead < s.size() && is_unicode_whitespace(s[lead])) ++lead;
    std::vector<NameStart> starts;
    if (lead < s.size() && s[lead] == U'*') {
        std::size_t after = lead + 1;
        while (after < s.size() && is_unicode_whitespace(s[after])) ++after;
        for (std::size_t p = after + 1; p-- > lead + 1;) starts.push_back({p, true});
    }
    for (std::size_t p = lead + 1; p-- > 0;) starts.push_back({p, false});
    return starts;
}

WslInstance row(const std::u32string& s, const NameStart& start, std::size_t name_end) {
    WslInstance inst;
    inst.name = to_utf8(std::u32string_view(s).substr(start.position, name_end - start.position));
    inst.is_default = start.after_asterisk;
    return inst;
}

std::vector<WslInstance> parse_listing(const std::string& bytes,
                                       std::optional<WslInstance> (*parse)(std::string_view)) {
    std::vector<WslInstance> rows;
    for (const std::string& line : split_lines(decode_process_output(bytes))) {
        if (auto r = parse(line)) rows.push_back(std::move(*r));
    }
    return rows;
}

}  // namespace

// "^\s*(\*)?\s*(.+?)\s{2,}(\S+)\s{2,}(\S+)\s*$": the state and the version are the last two words,
// each after a run of at least two white-space characters; the name is the shortest text before
// the first of those runs.
std::optional<WslInstance> parse_verbose_row(std::string_view line) {
    const std::u32string s = to_code_points(line);
    std::size_t end = s.size();
    while (end > 0 && is_unicode_whitespace(s[end - 1])) --end;
    auto run_back = [&](std::size_t to, bool whitespace) {
        std::size_t from = to;
        while (from > 0 && is_unicode_whitespace(s[from - 1]) == whitespace) --from;
        return from;
    };
    const std::size_t version_start = run_back(end, false);
    if (version_start == end) return std::nullopt;
    const std::size_t gap2_start = run_back(version_start, true);
    if (version_start - gap2_start < 2) return std::nullopt;
    const std::size_t state_start = run_back(gap2_start, false);
    if (state_start == gap2_start) return std::nullopt;
    const std::size_t gap1_start = run_back(state_start, true);
    if (state_start - gap1_start < 2) return std::nullopt;

    for (const NameStart& start : name_starts(s)) {
        // The name takes at least one character and must leave two white-space characters before
        // the state.
        const std::size_t name_end = std::max(start.position + 1, gap1_start);
        if (name_end + 2 > state_start) continue;
        WslInstance inst = row(s, start, name_end);
        inst.state = to_utf8(std::u32string_view(s).substr(state_start, gap2_start - state_start));
        inst.version = to_utf8(std::u32string_view(s).substr(version_start, end - version_start));
        return inst;
    }
    return std::nullopt;
}

// "^\s*(\*)?\s*(.+?)\s*$": every line with at least one character is a row.
std::optional<WslInstance> parse_plain_row(std::string_view line) {
    const std::u32string s = to_code_points(line);
    std::size_t end = s.size();
    while (end > 0 && is_unicode_whitespace(s[end - 1])) --end;
    for (const NameStart& start : name_starts(s)) {
        const std::size_t name_end = std::max(start.position + 1, end);
        if (name_end > s.size()) continue;
        WslInstance inst = row(s, start, name_end);
        inst.state = "Unknown";
        inst.version = "?";
        return inst;
    }
    return std::nullopt;
}

host::Outcome<std::vector<WslInstance>> list_wsl_instances() {
    auto verbose = run_captured("wsl", {"--list", "--verbose"}, time_limit(TimeLimit::WslList));
    if (timed_out(verbose)) return wsl_did_not_answer();
    if (!verbose.ok()) return std::vector<WslInstance>{};
    std::vector<WslInstance> rows = parse_listing(verbose->stdout_bytes, parse_verbose_row);
    if (!rows.empty()) return rows;
    auto plain = run_captured("wsl", {"--list", "--all"}, time_limit(TimeLimit::WslList));
    if (timed_out(plain)) return wsl_did_not_answer();
    if (!plain.ok()) return std::vector<WslInstance>{};
    return parse_listing(plain->stdout_bytes, parse_plain_row);
}

host::Outcome<std::string> next_free_instance_name() {
    const auto rows = list_wsl_instances();
    if (!rows) return rows.error();
    auto taken = [&](const std::string& name) {
        for (const WslInstance& r : rows.value()) {
            if (r.name == name) return true;
        }
        return false;
    };
    const std::string base(kInstanceBaseName);
    if (!taken(base)) return base;
    for (int n = 1; n <= 100; ++n) {
        std::string candidate = base + std::to_string(n);
        if (!taken(candidate)) return candidate;
    }
    return base + "101";
}

}  // namespace tessnode::wsl
