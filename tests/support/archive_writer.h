// Archives written with libarchive for the tests' fixtures.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace volarion::test {

struct Entry {
    std::string name;
    std::vector<uint8_t> bytes;
};

// zip and sevenzip can hold several named entries, while gzip holds one bare stream.
enum class Kind { zip, sevenzip, gzip };

// Returns void because the ASSERT macros leave it with a plain return. After a failed assertion
// the caller carries on, with the failure recorded in the running test.
inline void write_archive(const std::string& path, Kind kind, const std::vector<Entry>& entries) {
    archive* a = archive_write_new();
    if (kind == Kind::zip) archive_write_set_format_zip(a);
    if (kind == Kind::sevenzip) archive_write_set_format_7zip(a);
    // Gzip is a compression filter and not a container, so it is paired with the raw format, which
    // stores one entry's bytes with no name or size. Pass exactly one entry for this kind.
    if (kind == Kind::gzip) {
        archive_write_add_filter_gzip(a);
        archive_write_set_format_raw(a);
    }
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK) << archive_error_string(a);
    for (const Entry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.bytes.size()));
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        ASSERT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << archive_error_string(a);
        ASSERT_EQ(archive_write_data(a, e.bytes.data(), e.bytes.size()), static_cast<la_ssize_t>(e.bytes.size()));
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
}

}  // namespace volarion::test
