// The built plug-in files as a host's loader sees them: which symbols they export and which
// libraries they need. Read straight from the ELF dynamic section, so the check needs no outside
// tool.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

struct DynamicInfo {
    std::set<std::string> exported;
    std::set<std::string> needed;
};

template <typename T>
T readAt(const std::vector<char>& file, std::size_t offset) {
    T value;
    if (offset + sizeof(T) > file.size()) throw std::runtime_error("truncated ELF file");
    std::memcpy(&value, file.data() + offset, sizeof(T));
    return value;
}

std::string stringAt(const std::vector<char>& file, std::size_t offset) {
    if (offset >= file.size()) throw std::runtime_error("string outside the file");
    return std::string(file.data() + offset);
}

DynamicInfo readDynamicInfo(const char* path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), {});
    const auto header = readAt<Elf64_Ehdr>(file, 0);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        throw std::runtime_error("not a 64-bit ELF file");
    std::vector<Elf64_Shdr> sections;
    for (std::size_t i = 0; i < header.e_shnum; ++i)
        sections.push_back(readAt<Elf64_Shdr>(file, header.e_shoff + i * header.e_shentsize));

    DynamicInfo info;
    for (const Elf64_Shdr& section : sections) {
        const Elf64_Shdr& strings = sections.at(section.sh_link);
        if (section.sh_type == SHT_DYNSYM) {
            for (std::size_t off = 0; off < section.sh_size; off += sizeof(Elf64_Sym)) {
                const auto sym = readAt<Elf64_Sym>(file, section.sh_offset + off);
                const unsigned bind = ELF64_ST_BIND(sym.st_info);
                const bool global = bind == STB_GLOBAL || bind == STB_WEAK;
                if (global && sym.st_shndx != SHN_UNDEF)
                    info.exported.insert(stringAt(file, strings.sh_offset + sym.st_name));
            }
        } else if (section.sh_type == SHT_DYNAMIC) {
            for (std::size_t off = 0; off < section.sh_size; off += sizeof(Elf64_Dyn)) {
                const auto entry = readAt<Elf64_Dyn>(file, section.sh_offset + off);
                if (entry.d_tag == DT_NEEDED)
                    info.needed.insert(stringAt(file, strings.sh_offset + entry.d_un.d_val));
            }
        }
    }
    return info;
}

// Each shipped plug-in file and the entry points it alone exports.
struct Library {
    const char* path;
    std::set<std::string> exports;
};

const Library kLibraries[] = {
    {VARNIX_PLUGIN_PATH, {"VSTPluginMain", "main"}},  // the VST build, its entry under two names
#ifdef VARNIX_LV2_LIBRARY_PATH
    {VARNIX_LV2_LIBRARY_PATH, {"lv2_descriptor"}},  // the LV2 bundle's library
#endif
#ifdef VARNIX_CLAP_LIBRARY_PATH
    {VARNIX_CLAP_LIBRARY_PATH, {"clap_entry"}},  // the CLAP plug-in, its entry a data object
#endif
};

TEST(LibraryExports, ExportsOnlyItsEntryPoints) {
    for (const Library& library : kLibraries)
        EXPECT_EQ(readDynamicInfo(library.path).exported, library.exports) << library.path;
}

// The C++ runtime is linked in: only the C library, its maths library and the loader remain.
TEST(LibraryExports, NeedsNothingBeyondTheCLibrary) {
    const std::set<std::string> allowed{"libc.so.6", "libm.so.6", "ld-linux-x86-64.so.2",
                                        "ld-linux-aarch64.so.1"};
    for (const Library& library : kLibraries) {
        const DynamicInfo info = readDynamicInfo(library.path);
        EXPECT_TRUE(info.needed.count("libc.so.6")) << library.path;
        for (const std::string& needed : info.needed)
            EXPECT_TRUE(allowed.count(needed)) << library.path << " needs " << needed;
    }
}

}  // namespace
