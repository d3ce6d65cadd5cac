// Measures what the C runtime changes in the plug-in's output between platforms. Built for Linux
// and for Windows, it runs the built plug-in through its entry point over one fixed signal at the
// common rates, at several settings, in both precisions, with the same rand() sequence on both
// (glibc's: on Windows the DLL's import of rand is pointed at a copy of glibc's generator), and
// writes every output sample's bits and the five pow results of the coefficient preparation at each
// rate, and those pow results at every whole rate from 8000 to 384000 Hz. A second run compares
// two such files; rates found there where pow differs can be added to the rendered ones.
//   varnix_cross_numerics write FILE [RATE...]   (run once per platform, with the same rates)
//   varnix_cross_numerics compare LINUX WINDOWS
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "abi/vst2.h"
#include "tests/support/shared_library.h"
#include "tests/support/test_host.h"

namespace {

using varnix::test::EntryPoint;

// glibc's rand (the additive feedback generator of random(3), TYPE_3), so that both platforms
// hand the plug-in the same sequence.
class GlibcRand {
public:
    // Fills the history with 34 words, then discards 310 draws as glibc does. It must run before
    // next(), whose look-back of 31 places would otherwise start from position 0 and give a
    // negative index. Seed 0 is taken as 1, because a zero would make every following word zero.
    void seed(unsigned seed) {
        std::int32_t r[34];
        r[0] = static_cast<std::int32_t>(seed == 0 ? 1 : seed);
        for (int i = 1; i < 31; ++i) {
            // The 64-bit product cannot overflow. A seed of 2^31 or more turns negative as int32,
            // and so can the remainder; adding the modulus brings it back into range. Seed 1 gives
            // 16807, then 282475249.
            const std::int64_t next = (16807LL * r[i - 1]) % 2147483647LL;
            r[i] = static_cast<std::int32_t>(next < 0 ? next + 2147483647LL : next);
        }
        for (int i = 31; i < 34; ++i) r[i] = r[i - 31];
        for (int i = 0; i < 34; ++i) history_[i] = static_cast<std::uint32_t>(r[i]);
        position_ = 34;
        for (int i = 34; i < 344; ++i) next();
    }
    int next() {
        // The sum wraps modulo 2^32, which the generator relies on. The first draw after the fill,
        // at position 34, adds slots 3 and 31 and overwrites slot 0. Dropping the lowest bit
        // leaves a result from 0 to 2^31 - 1, while the history keeps all 32 bits.
        const std::uint32_t value = at(position_ - 31) + at(position_ - 3);
        history_[position_ % kLength] = value;
        ++position_;
        return static_cast<int>(value >> 1);
    }

private:
    // The ring must hold at least 31 words, the longest look-back; with 34, the word being
    // replaced is never one still needed.
    static constexpr int kLength = 34;
    std::uint32_t at(long i) const { return history_[i % kLength]; }
    std::uint32_t history_[kLength] = {};
    long position_ = 0;
};

// Global because the function put in the import table has rand's signature and so no argument
// through which a generator could be passed.
GlibcRand glibcRand;
extern "C" int replacementRand() { return glibcRand.next(); }

// Seeds the generator the plug-in draws from.
void seedPluginRand(unsigned seed) {
#ifdef _WIN32
    glibcRand.seed(seed);
#else
    std::srand(seed);
#endif
}

#ifdef _WIN32
// Points the module's import of msvcrt's rand at replacementRand.
bool replaceRandImport(const void* addressInModule) {
    // Any address inside the DLL identifies it. The reference count stays as it was, so there is
    // no handle to release afterwards.
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCSTR>(addressInModule), &module))
        return false;
    auto* base = reinterpret_cast<unsigned char*>(module);
    // The header offsets and table addresses below are relative to the module's load address,
    // hence the repeated additions to base.
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* dll = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         dll->Name != 0; ++dll) {
        // Two parallel tables: the loader has overwritten the slots with function addresses, so
        // the names can only be read from the original table. Both pointers must advance together,
        // also past skipped entries, or the wrong function would be replaced.
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // An import by ordinal carries no name, and its value must not be followed as an
            // address.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), "rand") != 0) continue;
            // The slot's page may be read-only after loading, so it is made writable for the store
            // and then given its former protection again. The last argument of the second call
            // merely receives the old value, which the function requires a place for.
            DWORD protection = 0;
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE,
                           &protection);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(&replacementRand);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
            return true;
        }
    }
    return false;
}
#endif

constexpr float kCommonRates[] = {22050.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f};
// Both ends are included: 376001 rates of five doubles each, 15040040 bytes at the start of every
// file. compare() finds the rest by these same constants, so changing them makes existing files
// unreadable.
constexpr int kScanFirst = 8000, kScanLast = 384000;
constexpr int kBands = 6;
struct Setting {
    const char* name;
    float values[kBands];
};
// Values are in parameter index order. The order of the settings is also the order of the renders
// in the file, and their number tells compare() how many to read.
constexpr Setting kSettings[] = {
    {"flat", {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},
    {"Bass=0.8,High=0.3", {0.3f, 0.5f, 0.5f, 0.5f, 0.8f, 0.5f}},
    {"all 0", {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
    {"all 1", {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}},
    {"ramp", {0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f}},
};
// Half a second is rarely a multiple of this, so the last block is usually shorter: at 22050 Hz,
// 11025 frames make 21 full blocks and one of 273.
constexpr int kBlock = 512;

// The five pow calls of the coefficient preparation, with the same operands.
void powResults(float rate, double out[5]) {
    // IEEE 754 fixes the results of the multiplications, the additions and the square root, so a
    // difference between platforms comes from pow alone. At 44100 Hz the factor is about 1.5 and
    // the exponents run from about 2.35 to 9.2.
    constexpr double kOffsets[5] = {0.85, 1.9, 4.1, 6.2, 7.7};
    const double rateScale = static_cast<double>(rate) * (1.0 / 44100.0);
    const double factor = std::sqrt(rateScale) + rateScale * 0.5;
    for (int k = 0; k < 5; ++k) out[k] = std::pow(0.564, factor + kOffsets[k]);
}

// Half a second of the fixed signal: xorshift noise at -6 dBFS over a square wave, built from
// integers and exact operations only, so that both platforms' inputs have the same bits.
std::vector<double> fixedSignal(std::size_t frames, std::uint32_t seed) {
    std::vector<double> signal(frames);
    // The seed must not be zero, a state xorshift never leaves.
    std::uint32_t state = seed;
    for (std::size_t i = 0; i < frames; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // The division is by 2^32, so it only shifts the exponent. The noise lies in [-0.5, 0.5);
        // halved and added to the square wave's 0.25 or -0.25 it keeps each sample within [-0.5,
        // 0.5). The square wave changes sign every 200 samples, starting negative.
        const double noise = static_cast<double>(state) / 4294967296.0 - 0.5;
        const double square = (i / 200) % 2 ? 0.25 : -0.25;
        signal[i] = noise * 0.5 + square;
    }
    return signal;
}

// Renders one setting with a new instance and appends frames * 2 values of type T to the file,
// left and right interleaved. Nothing in the file marks where a render begins, so compare() must
// work out the same length.
template <typename T>
void render(EntryPoint entry, float rate, const Setting& setting, std::FILE* out) {
    const auto frames = static_cast<std::size_t>(rate / 2);
    const std::vector<double> left = fixedSignal(frames, 0x9e3779b9u);
    const std::vector<double> right = fixedSignal(frames, 0x7f4a7c15u);
    // Seeding comes before the instance is made, so that numbers drawn during its creation are
    // also the same on both platforms and in every render.
    seedPluginRand(1);
    vst::AEffect* effect = entry(varnix::test::testHostCallback);
    effect->dispatcher(effect, vst::effSetSampleRate, 0, 0, nullptr, rate);
    for (int i = 0; i < kBands; ++i) effect->setParameter(effect, i, setting.values[i]);
    std::vector<T> inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock);
    std::vector<T> samples;
    for (std::size_t start = 0; start < frames; start += kBlock) {
        const std::size_t n = std::min<std::size_t>(kBlock, frames - start);
        for (std::size_t i = 0; i < n; ++i) {
            inL[i] = static_cast<T>(left[start + i]);
            inR[i] = static_cast<T>(right[start + i]);
        }
        T* inputs[2] = {inL.data(), inR.data()};
        T* outputs[2] = {outL.data(), outR.data()};
        // The choice has to be made at compile time: with the other precision's pointers the call
        // would not compile.
        if constexpr (sizeof(T) == sizeof(double))
            effect->processDoubleReplacing(effect, inputs, outputs, static_cast<vst::int32>(n));
        else
            effect->processReplacing(effect, inputs, outputs, static_cast<vst::int32>(n));
        // Only n frames are taken, as a short last block leaves older samples behind it in the
        // output buffers.
        for (std::size_t i = 0; i < n; ++i) {
            samples.push_back(outL[i]);
            samples.push_back(outR[i]);
        }
    }
    effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
    std::fwrite(samples.data(), sizeof(T), samples.size(), out);
}

// Writes, without padding: the pow results of the whole-rate scan, the number of rates, the rates,
// and then for each rate its five pow results and, per setting, the float render followed by the
// double one. compare() reads in exactly this order, so the two must change together. Answers the
// exit code, 0 or 1.
int write(const char* path, std::vector<float> rates) {
#ifndef _WIN32
    // The copy of glibc's generator must be glibc's, or the Windows run is not comparable.
    for (unsigned seed : {0u, 1u, 2u, 12345u}) {
        glibcRand.seed(seed);
        std::srand(seed);
        for (int i = 0; i < 1000; ++i) {
            if (glibcRand.next() != std::rand()) {
                std::fprintf(stderr, "the copy of glibc's rand differs (seed %u)\n", seed);
                return 1;
            }
        }
    }
#endif
    const varnix::test::SharedLibrary& library = varnix::test::builtPlugin();
    const EntryPoint entry = varnix::test::entryPoint(library);
    if (!entry) return 1;
#ifdef _WIN32
    // The import is replaced once, after loading and before the first instance exists; the entry
    // point serves as the address inside the module.
    if (!replaceRandImport(reinterpret_cast<const void*>(entry))) {
        std::fprintf(stderr, "the plug-in imports no rand\n");
        return 1;
    }
#endif
    std::FILE* out = std::fopen(path, "wb");
    if (!out) return 1;
    for (int rate = kScanFirst; rate <= kScanLast; ++rate) {
        double pows[5];
        // Whole numbers up to 384000 are below 2^24, so the conversion to float is exact.
        powResults(static_cast<float>(rate), pows);
        std::fwrite(pows, sizeof(double), 5, out);
    }
    // A fixed-width count, as size_t may differ in size between the two builds.
    const auto count = static_cast<std::uint32_t>(rates.size());
    std::fwrite(&count, sizeof count, 1, out);
    std::fwrite(rates.data(), sizeof(float), rates.size(), out);
    for (float rate : rates) {
        double pows[5];
        powResults(rate, pows);
        std::fwrite(pows, sizeof(double), 5, out);
        for (const Setting& setting : kSettings) {
            render<float>(entry, rate, setting, out);
            render<double>(entry, rate, setting, out);
        }
    }
    // Closing flushes what is still buffered, so a failure to write it only shows in this result.
    return std::fclose(out) == 0 ? 0 : 1;
}

// Answers all the values or none: a short read gives an empty vector, which the callers take as
// the sign of a truncated file. A count of zero gives an empty vector too.
template <typename T>
std::vector<T> readSome(std::FILE* in, std::size_t count) {
    std::vector<T> values(count);
    if (std::fread(values.data(), sizeof(T), count, in) != count) values.clear();
    return values;
}

// How far apart two values are, in units in the last place of the first.
template <typename T>
double ulps(T a, T b) {
    // The spacing is measured away from zero, so the order of the arguments matters at a power of
    // two: from 1.0f to the float just below it is half a unit, the other way round a whole one.
    // When the first value is zero the spacing is the smallest subnormal, and even a tiny
    // difference becomes a huge count.
    const T spacing =
        std::nextafter(std::fabs(a), std::numeric_limits<T>::infinity()) - std::fabs(a);
    return static_cast<double>(std::fabs(a - b) / spacing);
}

// Counts each channel's value as a sample of its own, so a stereo frame adds two. add() may be
// called repeatedly, and the maxima then cover all the calls. The second vector must be at least
// as long as the first, which sets the loop.
struct Tally {
    std::size_t samples = 0, differing = 0;
    double maxDifference = 0.0, maxUlps = 0.0;
    template <typename T>
    void add(const std::vector<T>& a, const std::vector<T>& b) {
        for (std::size_t i = 0; i < a.size(); ++i) {
            ++samples;
            // Bits are compared, not values: 0.0 and -0.0 count as differing although their
            // distance is 0, and NaNs with equal bits count as the same. A differing NaN is
            // counted but leaves both maxima alone, because std::max keeps its first argument when
            // the comparison is false.
            if (std::memcmp(&a[i], &b[i], sizeof(T)) == 0) continue;
            ++differing;
            maxDifference = std::max(maxDifference, static_cast<double>(std::fabs(a[i] - b[i])));
            maxUlps = std::max(maxUlps, ulps(a[i], b[i]));
        }
    }
    void print(const char* what) const {
        std::printf("  %-7s %9zu of %9zu samples differ", what, differing, samples);
        if (differing) std::printf(", by at most %.3g (%.0f ulp)", maxDifference, maxUlps);
        std::printf("\n");
    }
};

// Reads both files in step, in the order write() used. Differences are the measurement and not a
// failure, so the answer is 0 however many there are; 1 means a file could not be opened, ended
// early or does not match the other's rates.
int compare(const char* linuxPath, const char* windowsPath) {
    std::FILE* a = std::fopen(linuxPath, "rb");
    std::FILE* b = std::fopen(windowsPath, "rb");
    if (!a || !b) return 1;
    int scanDiffering = 0, scanPows = 0;
    std::vector<int> examples;
    for (int rate = kScanFirst; rate <= kScanLast; ++rate) {
        const auto powA = readSome<double>(a, 5), powB = readSome<double>(b, 5);
        if (powA.size() != 5 || powB.size() != 5) return 1;
        bool differs = false;
        for (int k = 0; k < 5; ++k) {
            if (std::memcmp(&powA[k], &powB[k], sizeof(double)) != 0) {
                ++scanPows;
                differs = true;
            }
        }
        // The counter goes up only for a rate that differs, and goes on after the eighth, so the
        // total is complete while just the first eight are listed.
        if (differs && ++scanDiffering <= 8) examples.push_back(rate);
    }
    std::printf("whole rates %d to %d Hz: %d of %d pow results differ, at %d rates", kScanFirst,
                kScanLast, scanPows, 5 * (kScanLast - kScanFirst + 1), scanDiffering);
    for (std::size_t i = 0; i < examples.size(); ++i)
        std::printf("%s%d", i == 0 ? " (" : " ", examples[i]);
    // Closes the list only if one was opened: eight rates end with a plain bracket, nine or more
    // with dots before it.
    std::printf("%s\n", examples.empty() ? "" : (scanDiffering > 8 ? " ...)" : ")"));

    std::uint32_t count = 0, countB = 0;
    if (std::fread(&count, sizeof count, 1, a) != 1 ||
        std::fread(&countB, sizeof countB, 1, b) != 1 || count != countB)
        return 1;
    const auto rates = readSome<float>(a, count), ratesB = readSome<float>(b, count);
    // The rates set the length of every render that follows, so files with different ones cannot
    // be read side by side.
    if (rates != ratesB) {
        std::fprintf(stderr, "the two files were written for different rates\n");
        return 1;
    }
    Tally allFloat, allDouble;
    for (float rate : rates) {
        const auto powA = readSome<double>(a, 5), powB = readSome<double>(b, 5);
        if (powA.size() != 5 || powB.size() != 5) return 1;
        int powsDiffering = 0;
        double powUlps = 0.0;
        for (int k = 0; k < 5; ++k) {
            if (std::memcmp(&powA[k], &powB[k], sizeof(double)) != 0) {
                ++powsDiffering;
                powUlps = std::max(powUlps, ulps(powA[k], powB[k]));
            }
        }
        std::printf("%.0f Hz: %d of the 5 pow results differ", rate, powsDiffering);
        if (powsDiffering) std::printf(" (by at most %.0f ulp)", powUlps);
        std::printf("\n");
        // Must truncate as render() does, or every later read would start at the wrong place.
        const auto frames = static_cast<std::size_t>(rate / 2);
        Tally rateFloat, rateDouble;
        // The loop only needs the number of settings; the values are not in the file.
        for (const Setting& setting : kSettings) {
            (void)setting;
            // At 48000 Hz each call reads 48000 values, so one setting takes 576000 bytes of each
            // file: 192000 of floats, then 384000 of doubles.
            const auto fa = readSome<float>(a, frames * 2), fb = readSome<float>(b, frames * 2);
            const auto da = readSome<double>(a, frames * 2), db = readSome<double>(b, frames * 2);
            if (fa.empty() || fb.empty() || da.empty() || db.empty()) return 1;
            rateFloat.add(fa, fb);
            rateDouble.add(da, db);
            allFloat.add(fa, fb);
            allDouble.add(da, db);
        }
        rateFloat.print("float");
        rateDouble.print("double");
    }
    std::printf("all rates and settings:\n");
    allFloat.print("float");
    allDouble.print("double");
    std::fclose(a);
    std::fclose(b);
    return 0;
}

}  // namespace

// Exit codes: 0 for success, 1 for a failed run, 2 for wrong usage.
int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "write") == 0) {
        std::vector<float> rates(std::begin(kCommonRates), std::end(kCommonRates));
        // Extra rates follow the common ones in the order given. That order is stored and
        // compared, so both platforms need the same arguments in the same sequence.
        for (int i = 3; i < argc; ++i) rates.push_back(std::strtof(argv[i], nullptr));
        return write(argv[2], rates);
    }
    if (argc == 4 && std::strcmp(argv[1], "compare") == 0) return compare(argv[2], argv[3]);
    std::fprintf(stderr, "usage: %s write FILE [RATE...] | compare LINUX_FILE WINDOWS_FILE\n",
                 argv[0]);
    return 2;
}
