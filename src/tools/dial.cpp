/*
 * Works out RF frequencies from the dial and an audio frequency, writes them as decimal text and
 * names their band. Everything is integer hertz, so no digits are lost to floating point, and 0
 * means unknown: it comes out as empty text and no band.
 */
#include "tools/dial.h"

#include <cstdio>

namespace vantorelle {
namespace {

struct Band {
    int64_t low, high;  // Hz, inclusive
    const char* name;
};

// The band edges of the logging standard's band table (all regions together).
constexpr Band kBands[] = {
    {135700, 137800, "2190m"},       {472000, 479000, "630m"},         {501000, 504000, "560m"},
    {1800000, 2000000, "160m"},      {3500000, 4000000, "80m"},        {5060000, 5450000, "60m"},
    {7000000, 7300000, "40m"},       {10100000, 10150000, "30m"},      {14000000, 14350000, "20m"},
    {18068000, 18168000, "17m"},     {21000000, 21450000, "15m"},      {24890000, 24990000, "12m"},
    {28000000, 29700000, "10m"},     {40000000, 45000000, "8m"},       {50000000, 54000000, "6m"},
    {54000001, 69900000, "5m"},      {70000000, 71000000, "4m"},       {144000000, 148000000, "2m"},
    {222000000, 225000000, "1.25m"}, {420000000, 450000000, "70cm"},
};

// hz in units of 10^decimals hertz, with every decimal written: 14071000 at 3 is "14071.000".
std::string decimal_text(int64_t hz, int decimals) {
    if (hz <= 0) return {};
    int64_t unit = 1;
    for (int i = 0; i < decimals; ++i) unit *= 10;
    char buffer[48];
    // The zero padding must match the unit: 14000005 at 3 splits into 14000 and 5 and has to read
    // "14000.005", not "14000.5".
    std::snprintf(buffer, sizeof buffer, "%lld.%0*lld", static_cast<long long>(hz / unit), decimals,
                  static_cast<long long>(hz % unit));
    return buffer;
}

}  // namespace

int64_t dial_rf_hz(const DialFrequency& dial, int32_t audio_freq) {
    if (!dial.known || dial.dial_hz <= 0) return 0;
    // Adding 8, half of 16, before the shift rounds to the nearest hertz: 16008 is 1000.5 Hz and
    // gives 1001. Widening first keeps the addition from overflowing.
    const int64_t audio_hz = (static_cast<int64_t>(audio_freq) + 8) >> 4;
    return dial.lower ? dial.dial_hz - audio_hz : dial.dial_hz + audio_hz;
}

std::string dial_format_khz(int64_t hz) { return decimal_text(hz, 3); }

std::string dial_format_mhz(int64_t hz) { return decimal_text(hz, 6); }

std::string dial_band(int64_t hz) {
    // Both edges count as inside, and the ranges do not overlap (6m ends at 54000000, 5m starts at
    // 54000001), so the order of the table does not matter.
    for (const Band& b : kBands)
        if (hz >= b.low && hz <= b.high) return b.name;
    return {};
}

}  // namespace vantorelle
