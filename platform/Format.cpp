/*
 * Turns typed values into text, either piece by piece or through Format, which walks a template
 * once and takes the next argument at each directive except "%%". The variant's held type is
 * checked against the directive, so a mismatch throws instead of misreading the value. Fixed-point
 * output follows the current locale's separator, while integers and hex do not depend on it.
 */
#include "Format.h"

#include "Errors.h"

#include <charconv>
#include <langinfo.h>
#include <cmath>
#include <cstdio>

std::string AsciiLowerCase(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

std::string DecimalSeparator()
{
    // nl_langinfo only reads the locale, where localeconv fills a static of its own: outputs
    // format their values on several threads at once.
    const char* point = ::nl_langinfo(RADIXCHAR);
    if (!point || !*point)
        return ".";
    return point;
}

std::string FormatDecimal(std::int32_t value)
{
    return std::to_string(value);
}

std::string FormatHex(std::uint32_t value, int minDigits)
{
    // Room for 15 characters and the NUL; Format asks for 4 or 8 digits. minDigits is only a
    // minimum: 0x12345 with 4 still gives "12345".
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", minDigits, value);
    return buf;
}

std::string FormatFixed4(float value)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";

    // A single times 20000 is exact in a double (24 + 15 significant bits), so an exact
    // half at the fifth decimal shows as an odd integer here.
    const double x = value;
    const double twice = std::fabs(x) * 20000.0;
    // An odd integer here means a tie, which to_chars below would round to even. For 0.03125 twice
    // is 625, units become 313 and the result is 0.0313, where to_chars gives 0.0312.
    if (twice == std::floor(twice) && std::fmod(twice, 2.0) == 1.0) {
        // Round the half away from zero: (twice + 1) / 2 ten-thousandths. Only small
        // magnitudes can have such a half, so the count fits in 64 bits.
        const auto units = static_cast<unsigned long long>((twice + 1.0) / 2.0);
        std::string s = std::to_string(units);
        // Five digits leave at least one before the separator: "313" becomes "00313", split as "0"
        // and "0313".
        if (s.size() < 5)
            s.insert(0, 5 - s.size(), '0');
        std::string out;
        if (x < 0)
            out += '-';
        out.append(s, 0, s.size() - 4);
        out += DecimalSeparator();
        out.append(s, s.size() - 4, 4);
        return out;
    }
    // The largest float has 39 digits before the point, so sign, point and decimals fit easily and
    // the error code needs no check.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 4);
    std::string out(buf, r.ptr);
    // Negative zero and tiny negatives such as -0.00001 end up here.
    if (out == "-0.0000")
        out.erase(0, 1);
    // to_chars writes '.' whatever the locale, so the separator is put in afterwards.
    const std::size_t dot = out.find('.');
    if (dot != std::string::npos)
        out.replace(dot, 1, DecimalSeparator());
    return out;
}

std::string Format(std::string_view fmt, std::initializer_list<TFormatArg> args)
{
    std::string out;
    out.reserve(fmt.size() + 16);
    auto next = args.begin();
    // Hands out arguments strictly in order; any left over at the end are ignored.
    auto take = [&]() -> const TFormatArg& {
        if (next == args.end())
            throw Exception("Format: missing argument");
        return *next++;
    };
    for (std::size_t i = 0; i < fmt.size(); ++i) {
        const char c = fmt[i];
        if (c != '%') {
            out += c;
            continue;
        }
        // Empty when '%' is the last character, which then falls through to the unknown directive.
        // Each branch advances i by the directive's length after the '%', and the loop's own step
        // does the rest.
        const std::string_view rest = fmt.substr(i + 1);
        if (rest.starts_with("%")) {
            out += '%';
            i += 1;
        } else if (rest.starts_with("d")) {
            // An unsigned argument is shown as signed: 0xFFFFFFFF prints as -1.
            const auto& a = take();
            if (auto* v = std::get_if<std::int32_t>(&a))
                out += FormatDecimal(*v);
            else if (auto* u = std::get_if<std::uint32_t>(&a))
                out += FormatDecimal(static_cast<std::int32_t>(*u));
            else
                throw Exception("Format: %d needs an integer");
            i += 1;
        } else if (rest.starts_with(".4x") || rest.starts_with(".8x")) {
            const auto& a = take();
            // The digit after the point is the minimum width, '4' or '8'. A negative integer
            // prints as its two's complement, so -1 gives FFFFFFFF.
            const int digits = rest[1] - '0';
            if (auto* u = std::get_if<std::uint32_t>(&a))
                out += FormatHex(*u, digits);
            else if (auto* v = std::get_if<std::int32_t>(&a))
                out += FormatHex(static_cast<std::uint32_t>(*v), digits);
            else
                throw Exception("Format: %x needs an integer");
            i += 3;
        } else if (rest.starts_with(".4f")) {
            const auto& a = take();
            if (auto* f = std::get_if<float>(&a))
                out += FormatFixed4(*f);
            else
                throw Exception("Format: %f needs a Single");
            i += 3;
        } else if (rest.starts_with("s")) {
            const auto& a = take();
            if (auto* s = std::get_if<std::string_view>(&a))
                out += *s;
            else
                throw Exception("Format: %s needs a text");
            i += 1;
        } else {
            throw Exception("Format: unknown directive");
        }
    }
    return out;
}
