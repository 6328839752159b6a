// The message base: area files, their on-disk records and the open area.
#include "core/msgbase.h"

#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/config.h"
#include "core/log.h"

// The first three bytes are the signature and the last three the version that freshdata copies
// into a new data record. openarea compares all six against the start of an existing data file to
// tell a foreign format, and foreigndata prints bytes 3 and 4 as the version numbers.
const uint8_t PCODE[6] = {0xFE, 0xDD, 0x10, 0x00, 0x09, 0x00};

// foreigndata calls it, when set, before anything is logged or printed.
void (*FatalHook)() = nullptr;
std::string OpenArea;
std::string OpenAreaPath;
FileHandle mhf;
FileHandle mtf;
// Set from the header file size when the area is opened, counting whole records only, and raised
// by each successful appendmsghdr. loadmsghdr and savemsghdr use it as the record count and
// writemsghdr as the upper bound. clearopen resets it, closearea does not.
int TotalMsgs = 0;
MsgDataRec MsgData;
std::vector<MsgHdrRec> MsgHdr;
std::vector<TextLine> OrigLine;
int Origchoose = -1;
bool BaseOrig = false;
std::vector<std::string> Alias;
bool BaseAlias = false;
const char* StandardOrig = "Kivra - FidoNet point mail on Linux";

// ---------------------------------------------------------------------------
// Records on disk

namespace {

// Lays out the four 16-bit parts as 8 little-endian bytes in zone, net, node, point order; getAddr
// reads the same layout back.
void putAddr(uint8_t* p, const FidoAddr& a) {
    putLE16(p, a.Zone);
    putLE16(p + 2, a.Net);
    putLE16(p + 4, a.Node);
    putLE16(p + 6, a.Point);
}

FidoAddr getAddr(const uint8_t* p) {
    return {getLE16(p), getLE16(p + 2), getLE16(p + 4), getLE16(p + 6)};
}

// Copies the whole fixed field with its NUL padding, so a record that is decoded and encoded again
// keeps its bytes.
template <size_t N>
void putText(uint8_t* p, const char (&field)[N]) {
    std::memcpy(p, field, N);
}

/// A text field read from disk always ends with a NUL, even in a damaged record.
template <size_t N>
void getText(char (&field)[N], const uint8_t* p) {
    std::memcpy(field, p, N);
    field[N - 1] = '\0';
}

}  // namespace

// The zero fill covers the reserved bytes 14, 15 and 21, which are always written as zero whatever
// Reserved1 and Reserved2 hold. Of Status2 only the NewPersonal bit is written. The text fields
// sit at 40, 60, 80, 116 and 152 with sizes 20, 20, 36, 36 and 72, ending exactly at byte 224.
void encodeMsgHdr(const MsgHdrRec& h, uint8_t out[HdrSize]) {
    std::memset(out, 0, HdrSize);
    putLE16(out + 0, h.MotherLink);
    putLE16(out + 2, h.PrevBrotherLink);
    putLE16(out + 4, h.NextBrotherLink);
    putLE16(out + 6, h.ChildLink);
    putLE16(out + 8, h.PrevSubjectLink);
    putLE16(out + 10, h.NextSubjectLink);
    out[12] = h.Status;
    out[13] = h.Status2 & NewPersonal;
    putLE32(out + 16, uint32_t(h.TextBlock));
    out[20] = h.TextBlocks;
    putAddr(out + 22, h.DestAddr);
    putAddr(out + 30, h.OrigAddr);
    putLE16(out + 38, h.Attr);
    putText(out + 40, h.DateWritten);
    putText(out + 60, h.DateArrived);
    putText(out + 80, h.ToName);
    putText(out + 116, h.FromName);
    putText(out + 152, h.Subject);
}

// Unlike the encoder, this keeps all Status2 bits and the reserved fields as read. A decode
// followed by an encode therefore reproduces the input only when those extra bits and bytes were
// zero.
MsgHdrRec decodeMsgHdr(const uint8_t in[HdrSize]) {
    MsgHdrRec h;
    h.MotherLink = getLE16(in + 0);
    h.PrevBrotherLink = getLE16(in + 2);
    h.NextBrotherLink = getLE16(in + 4);
    h.ChildLink = getLE16(in + 6);
    h.PrevSubjectLink = getLE16(in + 8);
    h.NextSubjectLink = getLE16(in + 10);
    h.Status = in[12];
    h.Status2 = in[13];
    h.Reserved1 = getLE16(in + 14);
    // The value is read unsigned and cast, so a stored value with its top bit set becomes
    // negative. readmsgtext refuses such a header.
    h.TextBlock = int32_t(getLE32(in + 16));
    h.TextBlocks = in[20];
    h.Reserved2 = in[21];
    h.DestAddr = getAddr(in + 22);
    h.OrigAddr = getAddr(in + 30);
    h.Attr = getLE16(in + 38);
    getText(h.DateWritten, in + 40);
    getText(h.DateArrived, in + 60);
    getText(h.ToName, in + 80);
    getText(h.FromName, in + 116);
    getText(h.Subject, in + 152);
    return h;
}

// Only the ReadOnly, Netmail and Linked bits of AreaFlags survive, and Reserved is never written.
// AreaAka takes bytes 22 to 27, Owner 28 to 63 and AreaName 64 to 103.
void encodeMsgData(const MsgDataRec& d, uint8_t out[DataSize]) {
    std::memset(out, 0, DataSize);
    std::memcpy(out, d.Signature, 3);
    std::memcpy(out + 3, d.Version, 3);
    putLE16(out + 6, d.LastMsg);
    putLE16(out + 8, uint16_t(d.DeletedMsgs));
    putLE16(out + 10, d.NewMsgs);
    putLE16(out + 12, d.NewPersonalMsgs);
    putLE16(out + 14, d.MarkedMsgs);
    putLE32(out + 16, uint32_t(d.Charset));
    out[20] = d.AreaFlags & (ReadOnly | Netmail | Linked);
    for (int i = 0; i < 3; ++i) putLE16(out + 22 + 2 * i, d.AreaAka[i]);
    putText(out + 28, d.Owner);
    putText(out + 64, d.AreaName);
}

MsgDataRec decodeMsgData(const uint8_t in[DataSize]) {
    MsgDataRec d;
    std::memcpy(d.Signature, in, 3);
    std::memcpy(d.Version, in + 3, 3);
    d.LastMsg = getLE16(in + 6);
    d.DeletedMsgs = int16_t(getLE16(in + 8));
    d.NewMsgs = getLE16(in + 10);
    d.NewPersonalMsgs = getLE16(in + 12);
    d.MarkedMsgs = getLE16(in + 14);
    d.Charset = int32_t(getLE32(in + 16));
    d.AreaFlags = in[20];
    d.Reserved = in[21];
    for (int i = 0; i < 3; ++i) d.AreaAka[i] = getLE16(in + 22 + 2 * i);
    getText(d.Owner, in + 28);
    getText(d.AreaName, in + 64);
    return d;
}

// Copies at most n-1 bytes and zeroes the rest, so the field always ends in a NUL. For example,
// n=6 with "abcdefgh" stores "abcde\0". n=0 writes nothing.
void setfield(char* dst, size_t n, const std::string& src) {
    if (!n) return;
    size_t len = std::min(src.size(), n - 1);
    std::memcpy(dst, src.data(), len);
    std::memset(dst + len, 0, n - len);
}

// ---------------------------------------------------------------------------
// Files of an area

namespace {

/// Area names arrive in mail from other systems: one that could leave the
/// base directory is refused.
bool goodname(const std::string& name) {
    // areadir puts '+' before the name, so any name without '/' stays a single directory entry
    // under the base path; ".." becomes "+..".
    if (!name.empty() && name.find('/') == std::string::npos &&
        name.find('\0') == std::string::npos)
        return true;
    Log("!Bad area name '%s'", name.c_str());
    return false;
}

// The result is joined directly with "+name", so a given path has to end with '/'.
std::string basepath(const char* path) {
    return path ? std::string(path) : BasePath;
}

std::string areafile(const std::string& name, const char* path, const char* file) {
    return areadir(name, path) + "/" + file;
}

// fstat reports the size of the file, not data still waiting in the stream buffer. Every writer
// here flushes before it returns.
long streamsize(std::FILE* f) {
    struct stat st;
    if (fstat(fileno(f), &st) != 0) return -1;
    return long(st.st_size);
}

/// Opens an existing file read-write, or creates it empty (mode and group set).
FileHandle openorcreate(const std::string& path) {
    // "r+" never creates a file. Only when the file is missing does "w+" create it, so existing
    // content is never truncated.
    FileHandle f = openfile(path, "r+be");
    if (!f && errno == ENOENT) {
        f = openfile(path, "w+be");
        if (f) setmode(path);
    }
    return f;
}

// Counters, flags and AreaAka stay zero; only the signature, version, owner and area name are
// filled in.
MsgDataRec freshdata(const std::string& name) {
    MsgDataRec d;
    std::memcpy(d.Signature, PCODE, 3);
    std::memcpy(d.Version, PCODE + 3, 3);
    setfield(d.Owner, Profile.UserName);
    setfield(d.AreaName, name);
    return d;
}

/// Writes a data record over the file at `path` (created when missing).
bool writedata(const std::string& path, const MsgDataRec& d) {
    uint8_t buf[DataSize];
    encodeMsgData(d, buf);
    // Rewriting in place needs no new disk blocks, so a full disk cannot
    // leave the record half written.
    FileHandle f = openfile(path, "r+be");
    // "wbe" is the fallback when the file cannot be opened in place, for example when it does not
    // exist yet.
    if (!f) f = openfile(path, "wbe");
    if (!f) {
        Log("!Can't write %s", path.c_str());
        return false;
    }
    // The flush result is part of the test because a full disk may only report its error when
    // buffered bytes are written. fclose runs even after a failed write, so the handle is always
    // released.
    bool ok = std::fwrite(buf, DataSize, 1, f.get()) == 1 && std::fflush(f.get()) == 0;
    ok = (std::fclose(f.release()) == 0) && ok;
    if (!ok) Log("!Can't write %s", path.c_str());
    setmode(path);
    return ok;
}

/// Makes the area directory and its header, text and data files where missing.
bool createfiles(const std::string& dir, const MsgDataRec& data) {
    // An existing directory is accepted, and only a directory made here gets its mode set.
    if (mkdir(dir.c_str(), DIRMODE) == 0) {
        setmode(dir, true);
    } else if (errno != EEXIST) {
        Log("!Can't create %s", dir.c_str());
        return false;
    }
    // Existing header and text files keep their content. Each handle closes at the end of its
    // iteration.
    for (const char* file : {"header", "text"}) {
        FileHandle f = openorcreate(dir + "/" + file);
        if (!f) {
            Log("!Can't create %s/%s", dir.c_str(), file);
            return false;
        }
    }
    std::string datafile = dir + "/data";
    struct stat st;
    // An existing data file is kept whatever it holds. A repeated newarea therefore leaves the
    // counters and the aka of an existing area as they are.
    if (stat(datafile.c_str(), &st) == 0) return true;
    return writedata(datafile, data);
}

// Never returns: it exits with status 1 and leaves the data file untouched. When the first three
// bytes match the signature, bytes 3 and 4 are printed as the version; otherwise the file is
// reported as an older format.
[[noreturn]] void foreigndata(const std::string& path, const uint8_t* code) {
    if (FatalHook) FatalHook();
    Log("!Wrong MsgBase-Version in %s", path.c_str());
    printERR("\nWrong MsgBase-Version!\n");
    if (std::memcmp(code, PCODE, 3) == 0)
        printERR("V%u.%u\n", code[3], code[4]);
    else
        printERR("V0.6pl3 or lower\n");
    printERR("\nPlease call 'kivmaint update'\n\n");
    std::exit(1);
}

/// Closes a stream, reporting whether everything written reached the file.
bool closestream(FileHandle& f) {
    // The stream is released before fclose so the handle cannot close it a second time. An empty
    // handle counts as success.
    std::FILE* raw = f.release();
    return !raw || std::fclose(raw) == 0;
}

/// Drops what a failed write left in the stream's buffer, so that it is not
/// written later at another position.
void discardbuffer(std::FILE* f) {
    // __fpurge, from glibc's stdio_ext.h, drops the buffered bytes. clearerr then resets the error
    // flag so the stream can be used for later writes.
    __fpurge(f);
    std::clearerr(f);
}

// Unlike closearea, this writes no data record. It is used when an open fails part-way, so a
// half-opened area leaves no open state behind.
void clearopen() {
    closestream(mhf);
    closestream(mtf);
    OpenArea.clear();
    OpenAreaPath.clear();
    TotalMsgs = 0;
}

}  // namespace

// For example, base path "/base/" and name "FIDO" give "/base/+FIDO".
std::string areadir(const std::string& name, const char* path) {
    return basepath(path) + "+" + name;
}

int openarea(const std::string& name, const char* path) {
    // The open area is closed first, so its data record is saved before any global is replaced.
    closearea();
    if (!goodname(name)) return -1;
    OpenArea = name;
    OpenAreaPath = basepath(path);
    std::string dir = areadir(name, path);

    std::string hdrfile = dir + "/header";
    mhf = openfile(hdrfile, "r+be");
    // Only a missing header file leads to creating the directory. A failed mkdir is not checked
    // here, because openorcreate then fails and is reported just below.
    if (!mhf && errno == ENOENT) {
        if (mkdir(dir.c_str(), DIRMODE) == 0) setmode(dir, true);
        mhf = openorcreate(hdrfile);
    }
    if (!mhf) {
        Log("!Can't open %s", hdrfile.c_str());
        clearopen();
        return -1;
    }
    long hsize = streamsize(mhf.get());
    mtf = openorcreate(dir + "/text");
    // tsize becomes -1 when the text file cannot be opened or measured, which is handled together
    // with a failed header stat.
    long tsize = mtf ? streamsize(mtf.get()) : -1;
    if (hsize < 0 || tsize < 0) {
        Log("!Can't open %s/text", dir.c_str());
        clearopen();
        return -1;
    }
    // Integer division drops a torn last record: 2*224+37 bytes give 2, and the next appendmsghdr
    // overwrites the torn bytes.
    TotalMsgs = int(hsize / long(HdrSize));

    std::string datafile = dir + "/data";
    bool fresh = true;
    if (FileHandle df = openfile(datafile, "rbe")) {
        uint8_t buf[DataSize] = {};
        size_t got = std::fread(buf, 1, DataSize, df.get());
        // A file shorter than six bytes cannot be judged and is treated as damaged, so it is
        // rebuilt below.
        if (got >= sizeof PCODE && std::memcmp(buf, PCODE, sizeof PCODE) != 0) {
            // Nothing of the foreign area counts as open: exit handlers must
            // not write the previous area's records into it.
            clearopen();
            foreigndata(datafile, buf);
        }
        if (got == DataSize) {
            MsgData = decodeMsgData(buf);
            fresh = false;
        } else {
            // A data file cut short (a crash, a full disk) is rebuilt; the
            // messages themselves live in the header and text files.
            Log("!Damaged %s rebuilt", datafile.c_str());
        }
    } else if (errno != ENOENT) {
        Log("!Can't read %s", datafile.c_str());
        clearopen();
        return -1;
    }
    if (fresh) {
        MsgData = freshdata(name);
        // Only a fresh record of the area named exactly NETMAIL gets the Netmail flag here;
        // newarea never sets it.
        if (name == "NETMAIL") MsgData.AreaFlags |= Netmail;
        if (!writedata(datafile, MsgData)) {
            clearopen();
            return -1;
        }
    }

    // Keeps LastMsg the index of an existing record. LastMsg 7 with 5 records becomes 4, and with
    // no records it becomes 0.
    if (TotalMsgs == 0)
        MsgData.LastMsg = 0;
    else if (MsgData.LastMsg >= TotalMsgs)
        MsgData.LastMsg = uint16_t(TotalMsgs - 1);
    // Rounds up, so a 300-byte text file gives 2. A torn last block counts as whole, and new text
    // starts after it.
    return int((tsize + long(BlockSize) - 1) / long(BlockSize));
}

int closearea() {
    if (OpenArea.empty()) return 1;
    // Both streams close and the data record is saved even when an earlier step fails. OpenArea is
    // cleared in every case, so no area is left open after a failure.
    bool ok = closestream(mhf);
    ok = closestream(mtf) && ok;
    ok = savemsgdata() && ok;
    OpenArea.clear();
    OpenAreaPath.clear();
    return ok ? 1 : 0;
}

int savemsgdata() {
    if (OpenArea.empty()) return 1;
    return writedata(areafile(OpenArea, OpenAreaPath.c_str(), "data"), MsgData) ? 1 : 0;
}

int loadmsghdr(std::vector<MsgHdrRec>& array) {
    if (OpenArea.empty() || !mhf) return 1;
    // Swapping with an empty vector also frees the old capacity, which clear() would keep.
    std::vector<MsgHdrRec>().swap(array);
    if (TotalMsgs <= 0) return 1;
    const size_t total = size_t(TotalMsgs);
    array.reserve(total);
    std::fseek(mhf.get(), 0, SEEK_SET);
    // Read and decode in pieces: a large area needs no second copy of its file.
    constexpr size_t Piece = 256;
    uint8_t buf[Piece * HdrSize];
    // Reads in pieces of 256 records: 600 records are read as 256, 256 and 88.
    while (array.size() < total) {
        const size_t want = std::min(Piece, total - array.size());
        const size_t got = std::fread(buf, HdrSize, want, mhf.get());
        for (size_t i = 0; i < got; ++i) array.push_back(decodeMsgHdr(buf + i * HdrSize));
        // Records decoded before the short read stay in the array when 0 is returned.
        if (got < want) {
            Log("!Can't read %s", areafile(OpenArea, OpenAreaPath.c_str(), "header").c_str());
            return 0;
        }
    }
    return 1;
}

int savemsghdr(std::vector<MsgHdrRec>& array) {
    if (OpenArea.empty() || !mhf) return 1;
    // Records appended after loading are on disk already and stay untouched.
    size_t n = std::min(array.size(), size_t(std::max(TotalMsgs, 0)));
    std::vector<uint8_t> buf(n * HdrSize);
    for (size_t i = 0; i < n; ++i) encodeMsgHdr(array[i], buf.data() + i * HdrSize);
    bool ok = std::fseek(mhf.get(), 0, SEEK_SET) == 0 &&
              (n == 0 || std::fwrite(buf.data(), HdrSize, n, mhf.get()) == n) &&
              std::fflush(mhf.get()) == 0;
    // On failure the array keeps its records; it is emptied only after a successful write.
    if (!ok) {
        Log("!Can't write %s", areafile(OpenArea, OpenAreaPath.c_str(), "header").c_str());
        discardbuffer(mhf.get());
        return 0;
    }
    std::vector<MsgHdrRec>().swap(array);
    return 1;
}

void getmsgdata(MsgDataRec& record, const std::string& name, const char* path) {
    // The record is reset first, so a bad name, a missing file or a short read all leave it zero.
    record = MsgDataRec();
    if (!goodname(name)) return;
    FileHandle f = openfile(areafile(name, path, "data"), "rbe");
    if (!f) return;
    uint8_t buf[DataSize];
    if (std::fread(buf, 1, DataSize, f.get()) == DataSize) record = decodeMsgData(buf);
}

void getsizes(const std::string& name, const char* path, int* messages, int* blocks) {
    struct stat st;
    if (!goodname(name)) {
        if (messages) *messages = 0;
        if (blocks) *blocks = 0;
        return;
    }
    // Partial records and partial blocks are dropped here. openarea rounds the block count up
    // instead, so 5*256+1 bytes give 5 here but 6 from openarea.
    if (messages)
        *messages =
            stat(areafile(name, path, "header").c_str(), &st) == 0 ? int(st.st_size / HdrSize) : 0;
    if (blocks)
        *blocks =
            stat(areafile(name, path, "text").c_str(), &st) == 0 ? int(st.st_size / BlockSize) : 0;
}

int newarea(const std::string& name, const AkaRec* aka) {
    if (!goodname(name)) return 0;
    MsgDataRec d = freshdata(name);
    // Only zone, net and node are taken from the aka; its point is not stored.
    if (aka) {
        d.AreaAka[0] = aka->Zone;
        d.AreaAka[1] = aka->Net;
        d.AreaAka[2] = aka->Node;
    }
    return createfiles(areadir(name), d) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Origin lines and aliases

namespace {

/// Reads the lines of a text file (line breaks removed, at most 1023 characters each).
bool readlines(const std::string& path, std::vector<std::string>& lines) {
    FileHandle f = openfile(path, "re");
    if (!f) return false;
    char* line = nullptr;
    size_t cap = 0;
    ssize_t len;
    // getline grows the one buffer as needed, and it is freed once after the loop. Trailing CR and
    // LF are removed, so both "\r\n" and "\n" endings work. Lines are appended to what `lines`
    // already holds.
    while ((len = getline(&line, &cap, f.get())) >= 0) {
        std::string s(line, size_t(len));
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        if (s.size() > MaxPath) s.resize(MaxPath);
        lines.push_back(std::move(s));
    }
    std::free(line);
    return true;
}

bool fileexists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

/// Where the list of area `name` comes from: 1 the area's own file, 2 the
/// base-wide file, 3 the list in memory (already the base-wide one), 0 none.
int listsource(const std::string& name, const char* file, bool inmemoryBase, std::string& path) {
    path = areadir(name) + "/" + file;
    if (fileexists(path)) return 1;
    if (inmemoryBase) return 3;
    path = BasePath + file;
    if (fileexists(path)) return 2;
    return 0;
}

}  // namespace

void loadorig(const std::string& name) {
    std::string path;
    int source = listsource(name, "origin", BaseOrig, path);
    // Source 3 leaves OrigLine, Origchoose and BaseOrig untouched, so a base-wide list and its
    // choice carry over to an area without its own file.
    if (source == 3) return;
    std::vector<TextLine>().swap(OrigLine);
    Origchoose = -1;
    BaseOrig = source == 2;
    std::vector<std::string> lines;
    // With no source the list stays empty, and a failed read also leaves it empty.
    if (source) readlines(path, lines);
    for (auto& l : lines) OrigLine.push_back(TextLine{std::move(l)});
}

void loadalias(const std::string& name) {
    std::string path;
    int source = listsource(name, "alias", BaseAlias, path);
    // Source 3 keeps the base-wide alias list already in memory.
    if (source == 3) return;
    std::vector<std::string>().swap(Alias);
    BaseAlias = source == 2;
    Alias.emplace_back();  // the name input's edit slot
    if (source) readlines(path, Alias);
    // The user name always comes last, after any aliases read from a file.
    Alias.push_back(Profile.UserName);
}

void MatchAddr(MsgHdrRec& hdr, int force) {
    // For netmail or when forced, the first aka, in profile order, whose route matches the
    // destination supplies the address. Otherwise the aka whose zone, net and node equal AreaAka
    // wins. With no match, OrigAddr is left unchanged.
    if ((MsgData.AreaFlags & Netmail) || force) {
        for (const AkaRec& aka : Profile.Akas) {
            for (const RouteRec& route : aka.Routes) {
                if (AddrMatch(route, hdr.DestAddr)) {
                    hdr.OrigAddr = aka.addr();
                    return;
                }
            }
        }
        return;
    }
    for (const AkaRec& aka : Profile.Akas) {
        if (aka.Zone == MsgData.AreaAka[0] && aka.Net == MsgData.AreaAka[1] &&
            aka.Node == MsgData.AreaAka[2]) {
            hdr.OrigAddr = aka.addr();
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Appending and reading messages of the open area

int appendmsgtext(const std::string& text, int32_t* block, uint8_t* blocks) {
    if (OpenArea.empty() || !mtf) return 0;
    // The text always ends with its NUL; the rest of the last block is padding.
    size_t n = text.size() / BlockSize + 1;
    if (n > size_t(MaxTextBlocks)) {
        Log("!Message text of %zu bytes is too long", text.size());
        return 0;
    }
    long size = streamsize(mtf.get());
    if (size < 0) return 0;
    // A partial last block (a damaged file) is padded rather than overwritten.
    long first = (size + long(BlockSize) - 1) / long(BlockSize);
    std::vector<char> buf(n * BlockSize, '\0');
    std::memcpy(buf.data(), text.data(), text.size());
    bool ok = std::fseek(mtf.get(), first * long(BlockSize), SEEK_SET) == 0 &&
              std::fwrite(buf.data(), 1, buf.size(), mtf.get()) == buf.size() &&
              std::fflush(mtf.get()) == 0;
    if (!ok) {
        Log("!Can't write %s", areafile(OpenArea, OpenAreaPath.c_str(), "text").c_str());
        discardbuffer(mtf.get());
        // The file is cut back to its size before this call, so a failed append leaves no partial
        // text.
        if (ftruncate(fileno(mtf.get()), size) != 0) {
        }
        return 0;
    }
    // The outputs are set only on success.
    if (block) *block = int32_t(first);
    if (blocks) *blocks = uint8_t(n);
    return 1;
}

namespace {
bool writehdrat(int index, const MsgHdrRec& hdr) {
    uint8_t buf[HdrSize];
    encodeMsgHdr(hdr, buf);
    bool ok = std::fseek(mhf.get(), long(index) * long(HdrSize), SEEK_SET) == 0 &&
              std::fwrite(buf, HdrSize, 1, mhf.get()) == 1 && std::fflush(mhf.get()) == 0;
    if (!ok) {
        Log("!Can't write %s", areafile(OpenArea, OpenAreaPath.c_str(), "header").c_str());
        discardbuffer(mhf.get());
    }
    return ok;
}
}  // namespace

int appendmsghdr(const MsgHdrRec& hdr) {
    if (OpenArea.empty() || !mhf) return 0;
    // Written right after the last whole record: a torn record left by a
    // crash is overwritten instead of shifting every later record.
    if (!writehdrat(TotalMsgs, hdr)) {
        // The file is cut back to its whole records, and TotalMsgs stays unchanged.
        if (ftruncate(fileno(mhf.get()), long(TotalMsgs) * long(HdrSize)) != 0) {
        }
        return 0;
    }
    ++TotalMsgs;
    return 1;
}

int writemsghdr(int index, const MsgHdrRec& hdr) {
    // index must name an existing record; index == TotalMsgs is refused, so records are added only
    // through appendmsghdr.
    if (OpenArea.empty() || !mhf || index < 0 || index >= TotalMsgs) return 0;
    return writehdrat(index, hdr) ? 1 : 0;
}

int readmsgtext(const MsgHdrRec& hdr, std::string& text) {
    text.clear();
    if (OpenArea.empty() || !mtf || hdr.TextBlock < 0) return 0;
    std::vector<char> buf(size_t(hdr.TextBlocks) * BlockSize);
    // A header with zero blocks has empty text and counts as success.
    if (buf.empty()) return 1;
    if (std::fseek(mtf.get(), long(hdr.TextBlock) * long(BlockSize), SEEK_SET) != 0) return 0;
    size_t got = std::fread(buf.data(), 1, buf.size(), mtf.get());
    text.assign(buf.data(), strnlen(buf.data(), got));
    // Success when every block was read, or when a NUL was found in the bytes that were read. A
    // header pointing past the end of the file reads nothing and gives 0.
    return got == buf.size() || text.size() < got ? 1 : 0;
}
