/*
 * Writes and reads the journal that a crashed update run is recovered from. A run calls Begin to
 * create the file and lock it. The step methods then only buffer lines, each stamped with a CRC.
 * Sync appends the buffer durably and must come before the steps it describes take effect; End
 * syncs and deletes the journal. The static Load reads a leftover journal under an exclusive lock,
 * allows only the last line to be torn, checks every line's CRC, field count and path rules, and
 * groups the steps by record id. Fields are percent-encoded so that blanks and line feeds can
 * split them.
 */
#include "update/engine/UpdateJournal.h"

#include "base/Errors.h"
#include "base/Text8.h"
#include "update/engine/FileLayer.h"
#include "update/engine/UpdateErrors.h"
#include "update/engine/aCRC32.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace revu {

namespace {

// The first checked line of every journal. Load refuses a file whose first line differs, but
// accepts a torn prefix of this line.
constexpr const char* kMagic = "REVU-UPDATE-JOURNAL 1";
// Far beyond any real package's journal; a bigger file is not ours.
constexpr int64_t kMaxJournalSize = int64_t{256} << 20;

// Takes two %s: the journal's path, then the reason.
constexpr const char* SCannotWriteJournal = "Cannot write the journal of this update\r\n   %s\r\n%s";

// Blanks, control characters and "%" are written as "%XX", so that fields
// split at blanks and lines at line feeds.
std::string Encode(const std::string& text)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Example: "My File%" becomes "My%20File%25". Bytes from 0x80 up pass through, so UTF-8
        // names stay readable.
        if (byte <= 0x20 || byte == '%' || byte == 0x7F) {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// Only upper-case digits count, matching what Encode and WithCrc write; "a" gives -1.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool Decode(const std::string& text, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A "%" needs two hex digits after it. "a%2" fails because i + 2 reaches the end, and
        // "%zz" fails on its digits.
        if (i + 2 >= text.size() || HexDigit(text[i + 1]) < 0 || HexDigit(text[i + 2]) < 0)
            return false;
        out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
        i += 2;
    }
    return true;
}

// Builds a line as eight upper-case hex digits of the text's CRC-32, a blank, the text and a line
// feed; CheckedText reverses this.
std::string WithCrc(const std::string& text)
{
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08X", CRC32Of(text.data(), text.size()));
    return std::string(crc) + " " + text + "\n";
}

// The text of a line whose CRC-32 is right; false otherwise.
bool CheckedText(const std::string& line, std::string& text)
{
    // A line shorter than the eight digits plus the blank, or with no blank at index 8, cannot be
    // one that WithCrc made.
    if (line.size() < 9 || line[8] != ' ')
        return false;
    uint32_t crc = 0;
    for (size_t i = 0; i < 8; ++i) {
        const int digit = HexDigit(line[i]);
        if (digit < 0)
            return false;
        crc = crc * 16 + static_cast<uint32_t>(digit);
    }
    text = line.substr(9);
    return CRC32Of(text.data(), text.size()) == crc;
}

// A relative path without ".." that stays below the folder.
bool CleanRelative(const std::string& path)
{
    // Refuses the path if it is empty or if any part is empty, ".", ".." or holds a NUL byte, so
    // that joined to the target folder it cannot climb out.
    const std::vector<std::string> parts = SplitAt(path, '/');
    return !path.empty() && std::none_of(parts.begin(), parts.end(), [](const std::string& part) {
        return part.empty() || part == "." || part == ".." || part.find('\0') != std::string::npos;
    });
}

#ifndef _WIN32
// Owns a POSIX descriptor and closes it when the last shared_ptr to it is released. Load hands
// that pointer out as the lock, so the flock lasts as long as the caller keeps it.
struct TFd {
    int Handle = -1;
    ~TFd()
    {
        if (Handle >= 0)
            ::close(Handle);
    }
};
#endif

} // namespace

bool IsRunTemporary(const std::string& name, const std::string& token)
{
    // With token "A1B2", "UpdA1B2003F.tmp" matches: the prefix, exactly four upper-case hex
    // digits, then ".tmp". The length must be prefix + 8. An empty token never matches.
    const std::string prefix = "Upd" + token;
    return !token.empty() && name.size() == prefix.size() + 8 && name.compare(0, prefix.size(), prefix) == 0 &&
           name.compare(name.size() - 4, 4, ".tmp") == 0 &&
           name.find_first_not_of("0123456789ABCDEF", prefix.size()) == name.size() - 4;
}

std::string KeptName(const std::string& path, int attempt)
{
    // Attempt 1 gives path + ".user-changed"; attempt 3 gives path + ".user-changed-3".
    return path + kKeptSuffix + (attempt > 1 ? "-" + std::to_string(attempt) : std::string());
}

bool IsKeptName(const std::string& path, const std::string& kept)
{
    const std::string plain = path + kKeptSuffix;
    if (kept.compare(0, plain.size(), plain) != 0)
        return false;
    const std::string number = kept.substr(plain.size());
    // Accepts the plain kept name, or "-" followed by one to five digits that do not start with 0.
    // "-2" and "-12345" pass, "-0" and "-01" fail; this covers every name KeptName makes for
    // attempts 2 to 99999.
    return number.empty() || (number.size() >= 2 && number.size() <= 6 && number[0] == '-' && number[1] != '0' &&
                              number.find_first_not_of("0123456789", 1) == std::string::npos);
}

TUpdateJournal::TUpdateJournal(TFileLayer& files, std::string targetDir)
    : files_(files), targetDir_(std::move(targetDir))
{
}

TUpdateJournal::~TUpdateJournal() = default;

std::string TUpdateJournal::Relative(const std::string& path) const
{
    // Strips the target folder from the front; a path that does not start with it is written as
    // given.
    return path.compare(0, targetDir_.size(), targetDir_) == 0 ? path.substr(targetDir_.size()) : path;
}

void TUpdateJournal::Note(const std::string& line)
{
    // Without an open journal (before Begin, or after End) steps are dropped.
    if (file_)
        pending_ += WithCrc(line);
}

void TUpdateJournal::Begin(const std::string& token, bool allOrNothing, const std::string& package)
{
    try {
        // CreateNewFile fails when the journal already exists, which keeps two runs on one folder
        // apart.
        file_ = files_.CreateNewFile(Path());
    } catch (const EStreamError& e) {
        // Another run that started with this one made it first.
        if (files_.PathExists(Path()))
            throw EUpdateFileError(FormatMessage(SJournalBusy, targetDir_));
        throw EUpdateFileError(FormatMessage(SCannotWriteJournal, {Path(), e.what()}));
    }
    // Held for as long as this run lives: the next start knows the journal
    // is not a crash's leftover.
    file_->TryLock();
    // These lines are synced, and the folder entry flushed, before Begin returns, so the journal
    // is on disk before any change it guards.
    Note(kMagic);
    Note("run " + token + (allOrNothing ? " all-or-nothing" : " each-file"));
    Note("package " + Encode(package));
    Sync();
    files_.SyncDirectory(targetDir_);
}

void TUpdateJournal::Mkdir(int record, const std::string& dir)
{
    Note("mkdir " + std::to_string(record) + " " + Encode(Relative(dir)));
}

void TUpdateJournal::Aside(int record, const std::string& path, const std::string& backup, const std::string& identity)
{
    Note("aside " + std::to_string(record) + " " + Encode(Relative(path)) + " " + Encode(Relative(backup)) + " " +
         Encode(identity));
}

void TUpdateJournal::Keep(int record, const std::string& path, const std::string& kept, const std::string& identity)
{
    Note("keep " + std::to_string(record) + " " + Encode(Relative(path)) + " " + Encode(Relative(kept)) + " " +
         Encode(identity));
}

void TUpdateJournal::Place(int record, const std::string& from, const std::string& to)
{
    Note("place " + std::to_string(record) + " " + Encode(Relative(from)) + " " + Encode(Relative(to)));
}

void TUpdateJournal::Restore(int record, const std::string& backup, const std::string& path)
{
    Note("restore " + std::to_string(record) + " " + Encode(Relative(backup)) + " " + Encode(Relative(path)));
}

void TUpdateJournal::Done(int record)
{
    Note("done " + std::to_string(record));
}

void TUpdateJournal::Undone(int record)
{
    Note("undone " + std::to_string(record));
}

void TUpdateJournal::Abort()
{
    Note("abort");
}

void TUpdateJournal::Commit()
{
    Note("commit");
}

void TUpdateJournal::Sync()
{
    if (!file_ || pending_.empty())
        return;
    // The buffer is emptied before the append, so a throw leaves nothing to be sent twice.
    const std::string text = std::move(pending_);
    pending_.clear();
    // A full disk gets its own message; any other failure reports errno.
    if (!files_.AppendDurably(*file_, text))
        throw EJournalWriteError(LastErrorIsNoSpace()
                                     ? WriteFailureText(Path(), true, {})
                                     : FormatMessage(SCannotWriteJournal, {Path(), std::strerror(errno)}));
}

void TUpdateJournal::End()
{
    if (!file_)
        return;
    Sync();
#ifdef _WIN32
    // Windows deletes no file that is open; elsewhere the lock stays held
    // until the journal is gone.
    file_.reset();
#endif
    // Deletion comes only after the last lines are durable; the folder sync that follows makes the
    // deletion itself durable.
    if (!files_.DeleteFile(Path()))
        throw EUpdateFileError(FormatMessage(SCannotWriteJournal, {Path(), std::strerror(errno)}));
    file_.reset();
    files_.SyncDirectory(targetDir_);
}

TUpdateJournal::TLoad TUpdateJournal::Load(const std::string& targetDir, TJournalContents& contents,
                                           std::shared_ptr<void>& lock)
{
    // Each call starts from empty contents.
    contents = {};
    const std::string path = targetDir + kJournalFileName;
#ifdef _WIN32
    // No FIFOs or devices to fear here; links are refused like elsewhere.
    std::shared_ptr<TFileStream> fd;
    try {
        if (IsLink(path))
            return TLoad::Damaged;
        fd = std::make_shared<TFileStream>(path, TFileMode::fmOpenRead);
    } catch (const EStreamError&) {
        return TLoad::Damaged;
    }
    const int64_t size = fd->Size();
    if (size > kMaxJournalSize)
        return TLoad::Damaged;
    // A live run holds this lock from Begin's TryLock, so failing to take it means Busy.
    if (!fd->TryLock())
        return TLoad::Busy;
    std::string text(static_cast<size_t>(size), '\0');
    // ReadUpTo may return fewer bytes than the size; the text is cut to what was read.
    text.resize(static_cast<size_t>(fd->ReadUpTo(text.data(), size)));
#else
    auto fd = std::make_shared<TFd>();
    // O_NOFOLLOW refuses a link in the journal's place, and O_NONBLOCK keeps the open from hanging
    // on a FIFO. The fstat check then admits only a regular file no larger than kMaxJournalSize.
    fd->Handle = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    struct stat info {};
    if (fd->Handle < 0 || ::fstat(fd->Handle, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxJournalSize)
        return TLoad::Damaged;
    // Takes an exclusive lock without blocking. EWOULDBLOCK means a live run holds the file; any
    // other failure counts as Damaged.
    if (::flock(fd->Handle, LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? TLoad::Busy : TLoad::Damaged;
    std::string text(static_cast<size_t>(info.st_size), '\0');
    int64_t got = 0;
    // Reads until the size fstat gave, or until a read returns nothing; a file that shrank is
    // taken as what was read.
    while (got < info.st_size) {
        const ssize_t n = ::read(fd->Handle, text.data() + got, static_cast<size_t>(info.st_size - got));
        if (n <= 0)
            break;
        got += n;
    }
    text.resize(static_cast<size_t>(got));
#endif

    std::vector<std::string> lines;
    size_t start = 0;
    bool torn = false;
    // Example: "A\nB" gives the lines "A" and "B" and sets torn; "A\n" gives only "A" and leaves
    // torn clear.
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            torn = true; // the write the crash cut short: it described nothing done
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // A crash can cut short only the last write: a bad line anywhere else
    // means the file was damaged, or is not ours.
    std::vector<std::string> checked;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string body;
        if (CheckedText(lines[i], body)) {
            checked.push_back(body);
            continue;
        }
        const bool last = i + 1 == lines.size();
        if (!last)
            return TLoad::Damaged;
        // Cut short while it was begun: only the start of our first line.
        if (i == 0 && !(torn && WithCrc(kMagic).rfind(lines[0], 0) == 0))
            return TLoad::Damaged;
    }
    // The lock is handed out only after these checks; any earlier return drops fd and releases the
    // lock.
    lock = fd;
    // No checked line means Begin never finished, so no step was logged.
    if (checked.empty())
        return TLoad::Loaded; // nothing was changed under it
    if (checked[0] != kMagic)
        return TLoad::Damaged;

    // Maps a record id to its index in contents.Records. Steps of one record spread through the
    // file join one entry, kept in first-seen order.
    std::map<int, size_t> byId;
    const auto record = [&](const std::string& id, TJournalRecord*& out) {
        char* end = nullptr;
        const long value = std::strtol(id.c_str(), &end, 10);
        // Ids must be plain decimal from 0 to 1000000000. For "12a", "" or "-1" the line falls
        // through to the final branch and is Damaged.
        if (id.empty() || *end != '\0' || value < 0 || value > 1000000000)
            return false;
        const int key = static_cast<int>(value);
        auto found = byId.find(key);
        if (found == byId.end()) {
            found = byId.emplace(key, contents.Records.size()).first;
            contents.Records.push_back({});
            contents.Records.back().Id = key;
        }
        out = &contents.Records[found->second];
        return true;
    };
    const auto pathField = [&](const std::string& field, std::string& out) {
        std::string relative;
        if (!Decode(field, relative) || !CleanRelative(relative))
            return false;
        // Paths are rebuilt under the caller's targetDir, so every loaded path lies inside it.
        out = targetDir + relative;
        return true;
    };
    bool sawRun = false;
    for (size_t i = 1; i < checked.size(); ++i) {
        const std::vector<std::string> f = SplitAt(checked[i], ' ');
        const std::string& kind = f[0];
        TJournalRecord* r = nullptr;
        if (kind == "run" && f.size() == 3 && (f[2] == "all-or-nothing" || f[2] == "each-file")) {
            // The token must be four upper-case hex digits, such as "0A3F", because IsRunTemporary
            // matches names built from it.
            const bool hexToken = f[1].size() == 4 && f[1].find_first_not_of("0123456789ABCDEF") == std::string::npos;
            if (!hexToken)
                return TLoad::Damaged;
            contents.Token = f[1];
            contents.AllOrNothing = f[2] == "all-or-nothing";
            sawRun = true;
        } else if (kind == "package" && f.size() == 2) {
            Decode(f[1], contents.Package);
        } else if ((kind == "mkdir" && f.size() == 3) && record(f[1], r)) {
            TJournalStep step;
            step.Kind = TJournalStep::Mkdir;
            if (!pathField(f[2], step.From))
                return TLoad::Damaged;
            r->Steps.push_back(step);
        } else if ((kind == "aside" || kind == "place" || kind == "restore" || kind == "keep") &&
                   (f.size() == 4 || (f.size() == 5 && (kind == "aside" || kind == "keep"))) && record(f[1], r)) {
            TJournalStep step;
            step.Kind = kind == "aside"   ? TJournalStep::Aside
                        : kind == "keep"  ? TJournalStep::Keep
                        : kind == "place" ? TJournalStep::Place
                                          : TJournalStep::Restore;
            if (!pathField(f[2], step.From) || !pathField(f[3], step.To) ||
                (f.size() == 5 && !Decode(f[4], step.Identity)))
                return TLoad::Damaged;
            // What a run moves aside goes to one of its own temporary files,
            // or beside the file under the kept name, and what it puts in
            // place comes from one: recovery never takes a product file for
            // one of those.
            if (step.Kind == TJournalStep::Keep) {
                if (!IsKeptName(step.From, step.To))
                    return TLoad::Damaged;
            } else if (!IsRunTemporary(step.Kind == TJournalStep::Aside ? f[3] : f[2], contents.Token)) {
                return TLoad::Damaged;
            }
            r->Steps.push_back(step);
        } else if ((kind == "done" || kind == "undone") && f.size() == 2 && record(f[1], r)) {
            (kind == "done" ? r->Done : r->Undone) = true;
        } else if (kind == "abort" && f.size() == 1) {
            contents.Aborted = true;
        } else if (kind == "commit" && f.size() == 1) {
            contents.Committed = true;
        } else {
            return TLoad::Damaged;
        }
        // The run line must come before every other line, so temporary names are always checked
        // against the token it sets; a package line before it also makes the journal Damaged.
        if (!sawRun && kind != "run")
            return TLoad::Damaged;
    }
    return TLoad::Loaded;
}

} // namespace revu
