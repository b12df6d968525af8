// ELF symbol tables, read through libelf: a file of its own, so that a build
// without libelf (the web page) links symbols_elf_none.cpp instead.
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "volarion/debug.h"

namespace volarion::debug {

bool Symbols::load_elf(const std::string& path, std::string& error) {
    // libelf requires this call before elf_begin, to agree on the version of the ELF format.
    if (elf_version(EV_CURRENT) == EV_NONE) {
        error = "libelf: " + std::string(elf_errmsg(-1));
        return false;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open";
        return false;
    }
    // libelf reads through fd as it goes, so the descriptor must stay open until elf_end, on the
    // error path too.
    Elf* elf = elf_begin(fd, ELF_C_READ, nullptr);
    if (!elf || elf_kind(elf) != ELF_K_ELF) {
        error = "not an ELF file";
        if (elf) elf_end(elf);
        ::close(fd);
        return false;
    }
    std::vector<Symbol> loaded;
    bool have_table = false;
    Elf_Scn* scn = nullptr;
    while ((scn = elf_nextscn(elf, scn)) != nullptr) {
        GElf_Shdr shdr;
        // Only the full symbol table counts, not the dynamic one. The entry size is a divisor
        // below, so zero is turned away here.
        if (!gelf_getshdr(scn, &shdr) || shdr.sh_type != SHT_SYMTAB || shdr.sh_entsize == 0) continue;
        have_table = true;
        Elf_Data* data = elf_getdata(scn, nullptr);
        if (!data) continue;
        const size_t count = shdr.sh_size / shdr.sh_entsize;
        for (size_t i = 0; i < count; ++i) {
            GElf_Sym sym;
            if (!gelf_getsym(data, static_cast<int>(i), &sym)) continue;
            const int type = GELF_ST_TYPE(sym.st_info);
            // Untyped symbols are kept because assembler labels often have no type; section and
            // file symbols are dropped.
            if (type != STT_FUNC && type != STT_OBJECT && type != STT_NOTYPE) continue;
            if (sym.st_shndx == SHN_UNDEF) continue;
            const char* name = elf_strptr(elf, shdr.sh_link, sym.st_name);
            if (!name || !*name) continue;
            Symbol s;
            // The name lies in memory that elf_end releases, so it is copied into the symbol.
            s.name = name;
            s.address.kind = Address::Kind::linear;
            // Keeps the low 20 bits of the value: 0x100400 is stored as 0x00400.
            s.address.linear = static_cast<uint32_t>(sym.st_value) & 0xFFFFF;
            loaded.push_back(std::move(s));
        }
    }
    elf_end(elf);
    ::close(fd);
    if (!have_table) {
        error = "the ELF file has no symbol table";
        return false;
    }
    symbols_.insert(symbols_.end(), loaded.begin(), loaded.end());
    index();
    return true;
}

}  // namespace volarion::debug
