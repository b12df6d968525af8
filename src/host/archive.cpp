// Archive reading through libarchive: every format and compression it
// knows, and plain compressed files (game.wsc.gz) as one entry.
#include "archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace volarion::host {

namespace {

// Lets unique_ptr release the reader on each return path; archive_read_free also closes the file.
struct Closer {
    void operator()(archive* a) const { archive_read_free(a); }
};
using Archive = std::unique_ptr<archive, Closer>;

std::string base_name(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A plain compressed file has no entry names: its one entry is named after
// the file without the compression's extension.
std::string raw_entry_name(const std::string& path) {
    std::string name = base_name(path);
    const size_t dot = name.find_last_of('.');
    // Only the last extension goes: "game.wsc.gz" becomes "game.wsc", which can then pass as a
    // cartridge name. A name whose only dot is its first character, like ".gz", is kept whole.
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

Archive open_archive(const std::string& path, std::string& error) {
    Archive a(archive_read_new());
    archive_read_support_filter_all(a.get());
    archive_read_support_format_all(a.get());
    // The raw format last: a file that is only compressed (.gz, .xz).
    archive_read_support_format_raw(a.get());
    if (archive_read_open_filename(a.get(), path.c_str(), 64 * 1024) != ARCHIVE_OK) {
        // The reason belongs to the reader and is copied into error before the return frees it. It
        // may be null, and adding a null pointer to a string is undefined.
        const char* why = archive_error_string(a.get());
        error = path + ": cannot be opened as an archive: " + (why ? why : "unknown reason");
        return nullptr;
    }
    return a;
}

std::string damaged(archive* a, const std::string& path) {
    const char* why = archive_error_string(a);
    return path + ": the archive is damaged: " + (why ? why : "unknown reason");
}

// Walks the entries; visit(name, entry) returns true to stop. False with
// the reason when the archive is damaged.
template <class Visit>
bool walk(archive* a, const std::string& path, Visit&& visit, std::string& error) {
    archive_entry* e = nullptr;
    for (;;) {
        const int r = archive_read_next_header(a, &e);
        if (r == ARCHIVE_EOF) return true;
        // libarchive's failures are negative and grow worse downwards, so this catches failed and
        // fatal results. An entry that comes with a mere warning is still visited.
        if (r < ARCHIVE_WARN) {
            error = damaged(a, path);
            return false;
        }
        if (archive_entry_filetype(e) != AE_IFREG && archive_format(a) != ARCHIVE_FORMAT_RAW) continue;
        const bool raw = archive_format(a) == ARCHIVE_FORMAT_RAW;
        // The raw format accepts any file at all. The filter count includes the plain file layer,
        // so a count of 1 means that nothing was decompressed, and the file is neither an archive
        // nor a compressed file.
        if (raw && archive_filter_count(a) <= 1) {
            error = path + ": is not an archive libarchive can read";
            return false;
        }
        const char* name = archive_entry_pathname(e);
        const std::string entry = raw ? raw_entry_name(path) : std::string(name ? name : "");
        if (visit(entry, e)) return true;
    }
}

}  // namespace

bool archive_support() { return true; }

// The visitor returns false each time so that the walk reaches the end. If the archive turns out
// to be damaged part way, entries still holds the names found before that point.
bool list_cartridges(const std::string& path, std::vector<std::string>& entries, std::string& error) {
    entries.clear();
    Archive a = open_archive(path, error);
    if (!a) return false;
    return walk(
        a.get(), path,
        [&](const std::string& name, archive_entry*) {
            if (is_cartridge_name(name)) entries.push_back(name);
            return false;
        },
        error);
}

// Works in two passes: the first lists the cartridges to settle which one is meant, the second
// finds it and reads its data. image and entry_name change only once the entry has been read
// completely.
bool read_cartridge(const std::string& path, const std::string& entry, std::vector<uint8_t>& image,
                    std::string& entry_name, std::string& error) {
    std::vector<std::string> entries;
    if (!list_cartridges(path, entries, error)) return false;
    std::string wanted = entry;
    if (entries.empty()) {
        error = path + ": the archive holds no cartridge (.ws, .wsc)";
        return false;
    }
    // An empty entry means the archive's only cartridge. With several, the choice is left to the
    // caller and the message lists them.
    if (wanted.empty()) {
        if (entries.size() > 1) {
            error = path + ": the archive holds " + std::to_string(entries.size()) + " cartridges; name one:";
            for (const std::string& name : entries) error += " '" + name + "'";
            return false;
        }
        wanted = entries.front();
    }
    // A reader only moves forward and the listing has used up the first one, so the archive is
    // opened again.
    Archive a = open_archive(path, error);
    if (!a) return false;
    bool found = false;
    bool failed = false;
    const bool walked = walk(
        a.get(), path,
        [&](const std::string& name, archive_entry* e) {
            // The full path inside the archive must match. If two entries share it, the first is
            // read, because the walk stops there.
            if (name != wanted) return false;
            found = true;
            // Refuses an oversized entry before reading any of it, when the archive states a size.
            // Not all do, so the loop below counts as well.
            if (archive_entry_size_is_set(e) && archive_entry_size(e) > static_cast<la_int64_t>(kMaxCartridgeBytes)) {
                error = path + ": " + name + " is " + std::to_string(archive_entry_size(e)) +
                        " bytes, over the largest cartridge (16 MB); not read";
                failed = true;
                // Returning true only stops the walk, which then reports success; failed is what
                // carries the error out.
                return true;
            }
            std::vector<uint8_t> bytes;
            uint8_t buffer[64 * 1024];
            for (;;) {
                const la_ssize_t n = archive_read_data(a.get(), buffer, sizeof buffer);
                if (n == 0) break;
                if (n < 0) {
                    error = damaged(a.get(), path);
                    failed = true;
                    return true;
                }
                // Tested before the append, so bytes never grows past the limit; an entry of
                // exactly kMaxCartridgeBytes is accepted.
                if (bytes.size() + static_cast<size_t>(n) > kMaxCartridgeBytes) {
                    error = path + ": " + name + " is over the largest cartridge (16 MB); not read";
                    failed = true;
                    return true;
                }
                bytes.insert(bytes.end(), buffer, buffer + n);
            }
            image = std::move(bytes);
            entry_name = name;
            return true;
        },
        error);
    // walk returns false for a bad header, and failed marks a problem within the entry. In both
    // cases error already has the reason, so it must not be overwritten by the message below.
    if (!walked || failed) return false;
    if (!found) {
        error = path + ": the archive has no cartridge named '" + wanted + "'; it holds:";
        for (const std::string& name : entries) error += " '" + name + "'";
        return false;
    }
    return true;
}

}  // namespace volarion::host
