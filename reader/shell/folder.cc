/*
 * Keeps the folder table in memory and switches the open area between its entries. initmb fills
 * Folder with NETMAIL at index 0, then the entries of the `areas` file, then the unlisted '+NAME'
 * directories found by rescanfld, numbers them and opens one. savefolder writes the table back
 * without NETMAIL. openfld and stepfolder move between folders: the old area's headers and LastMsg
 * are stored, the new area is loaded through loadfld, and findundel settles curMsg. movefld and
 * renumberfld keep curFld, FldNumber and widFld in step with the table's order.
 */
#include "reader/shell/folder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/config.h"
#include "core/file.h"
#include "core/helpers.h"
#include "core/log.h"
#include "core/msgbase.h"
#include "reader/screen/screen.h"
#include "reader/shell/kivread.h"
#include "reader/shell/view.h"

std::vector<FolderRec> Folder;
int curFld = 0;
int widFld = 0;
int reFld = 0;
int TotalRecs = 0;
int curMsg = 0;
int pseudoEmpty = 0;

static const char* const RescanTitle = "-Rescan-Result:";

static bool isdir(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Also strips '\r', so an `areas` file with CRLF line ends reads the same.
static void trimright(std::string& s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.pop_back();
}

// Returns false only at end of file with nothing read, so a last line without '\n' is still
// returned. The cut to `max` comes before the trim.
bool readareasline(std::FILE* f, std::string& line, size_t max) {
    line.clear();
    int c;
    while ((c = std::fgetc(f)) != EOF && c != '\n') line.push_back(char(c));
    if (c == EOF && line.empty()) return false;
    if (line.size() > max) line.resize(max);
    trimright(line);
    return true;
}

/// Reads `areas` into Folder after the NETMAIL entry.
static void readareas() {
    FileHandle f = openfile(BasePath + "areas", "r");
    // Without the file, only the entries already in Folder remain (NETMAIL when called from
    // initmb).
    if (!f) {
        Log("!Can't stat area-file");
        return;
    }
    std::string line;
    // A longer line is cut rather than split into bogus entries.
    while (readareasline(f.get(), line, MaxAreasLine)) {
        // Whitespace-only lines arrive here empty and are skipped.
        if (line.empty()) continue;
        FolderRec rec;
        // A separator is kept as written, neither split nor uppercased.
        if (line[0] == '-') {
            rec.FldName = line;
        } else {
            // The name runs to the first blank or tab, and the rest, without its leading blanks,
            // is the path: "LOCAL  /tmp/x" gives LOCAL with path "/tmp/x/".
            size_t blank = line.find_first_of(" \t");
            std::string name = line.substr(0, blank);
            if (blank != std::string::npos) {
                std::string path = line.substr(blank + 1);
                path.erase(0, path.find_first_not_of(" \t"));
                if (!path.empty()) {
                    extendhome(path);
                    if (path.back() != '/') path.push_back('/');
                    // An area whose path is not a directory is logged and dropped.
                    if (!isdir(path)) {
                        Log("!Can't stat %s", path.c_str());
                        continue;
                    }
                    rec.FldPath = path;
                }
            }
            upperstr(name);
            rec.FldName = name;
        }
        if (rec.FldName.size() > MaxFldName) rec.FldName.resize(MaxFldName);
        Folder.push_back(std::move(rec));
    }
}


/// Opens folder `fld` as the current area and settles on its LastMsg.
static int loadfld(int fld) {
    const FolderRec& rec = Folder[fld];
    TotalRecs = openarea(rec.FldName, rec.path());
    if (TotalRecs < 0) return 0;
    if (!loadmsghdr(MsgHdr)) return 0;
    curFld = fld;
    loadalias(rec.FldName);
    loadorig(rec.FldName);
    // curMsg starts at the stored LastMsg; findundel then clamps it into range and moves it off
    // deleted messages.
    curMsg = MsgData.LastMsg;
    pseudoEmpty = 0;
    findundel();
    return 1;
}

void refreshfld() {
    if (curFld < 0 || curFld >= int(Folder.size()) || OpenArea.empty()) return;
    FolderRec& rec = Folder[curFld];
    // Only the FldNew bit changes; FldSelected is kept.
    rec.FldStatus = uint8_t((rec.FldStatus & ~FldNew) | (MsgData.NewMsgs ? FldNew : 0));
    rec.FldPersonal = MsgData.NewPersonalMsgs;
    rec.FldMarked = MsgData.MarkedMsgs;
}

int openfld(int fld) {
    if (fld < 0 || fld >= int(Folder.size()) || Folder[fld].separator()) return 0;
    int old = curFld;
    if (!OpenArea.empty()) {
        // Headers are saved only when all TotalMsgs of them are loaded, and LastMsg only in an
        // area that has messages.
        if (int(MsgHdr.size()) == TotalMsgs) savemsghdr(MsgHdr);
        if (TotalMsgs > 0) MsgData.LastMsg = uint16_t(curMsg);
        closearea();
    }
    if (loadfld(fld)) return 1;
    Log("!Can't open area %s", Folder[fld].FldName.c_str());
    // Reopens the previous folder so that some area stays open; its result is not checked.
    loadfld(old);
    return 0;
}

/// Steps from the open folder by `dir` to the nearest area.
static void stepfolder(int dir) {
    int n = int(Folder.size());
    int target = curFld + dir;
    while (target > 0 && target < n && Folder[target].separator()) target += dir;
    if (target < 0 || target >= n || (dir > 0 && target == curFld)) {
        Beep();
        return;
    }
    // The leaving folder's counters are copied before openfld closes its area.
    refreshfld();
    if (!openfld(target)) {
        Beep();
        showmsg();
        return;
    }
    chooseAka();
    showmsg();
}

void nextfolder() { stepfolder(1); }
void prevfolder() { stepfolder(-1); }

int initmb() {
    Folder.clear();
    FolderRec netmail;
    netmail.FldName = "NETMAIL";
    Folder.push_back(netmail);
    readareas();
    reFld = rescanfld();
    renumberfld();
    // With 5 records and reFld 2, this opens index 3, the first area after the '-Rescan-Result:'
    // separator.
    curFld = reFld ? int(Folder.size()) - reFld : 0;

    return loadfld(curFld);
}

int savefolder() {
    std::string name = BasePath + "areas";
    std::string temp = name + ".new";
    FileHandle f = openfile(temp, "w");
    if (!f) {
        Log("!Can't write %s", temp.c_str());
        return 0;
    }
    // NETMAIL at index 0 is not written; initmb adds it again.
    for (size_t i = 1; i < Folder.size(); ++i) {
        const FolderRec& rec = Folder[i];
        if (rec.FldPath.empty())
            std::fprintf(f.get(), "%s\n", rec.FldName.c_str());
        else
            std::fprintf(f.get(), "%s %s\n", rec.FldName.c_str(), rec.FldPath.c_str());
    }
    // The temporary file replaces `areas` only when the flush, the error flag, fsync and fclose
    // all succeed.
    bool ok = std::fflush(f.get()) == 0 && !std::ferror(f.get()) && fsync(fileno(f.get())) == 0;
    ok = std::fclose(f.release()) == 0 && ok;
    if (!ok) {
        Log("!Can't write %s: %s", temp.c_str(), std::strerror(errno));
        std::remove(temp.c_str());
        return 0;
    }
    setmode(temp);
    if (std::rename(temp.c_str(), name.c_str()) != 0) {
        Log("!Can't replace %s: %s", name.c_str(), std::strerror(errno));
        std::remove(temp.c_str());
        return 0;
    }
    return 1;
}

void renumberfld() {
    int number = 0;
    widFld = 0;
    for (FolderRec& rec : Folder) {
        // Separators get -1 and the count passes over them: N, -Group, A gives 0, -1, 1.
        rec.FldNumber = rec.separator() ? -1 : number++;
        widFld = std::max(widFld, int(rec.FldName.size()));
    }
}

void movefld(int from, int to) {
    int n = int(Folder.size());
    if (from < 0 || from >= n || to < 0 || to >= n) return;
    if (from < to)
        std::rotate(Folder.begin() + from, Folder.begin() + from + 1, Folder.begin() + to + 1);
    else
        std::rotate(Folder.begin() + to, Folder.begin() + from, Folder.begin() + from + 1);
    // curFld follows its record: moving 1 to 3 with curFld 2 gives curFld 1.
    if (curFld == from)
        curFld = to;
    else if (from < curFld && curFld <= to)
        --curFld;
    else if (to <= curFld && curFld < from)
        ++curFld;
    renumberfld();
}

int findfld(const std::string& name) {
    for (size_t i = 0; i < Folder.size(); ++i)
        if (Folder[i].FldName == name) return int(i);
    return -1;
}

bool selectfld(const std::string& entry) {
    if (entry.size() < 2 || entry[0] != '+') return false;
    return findfld(entry.substr(1)) < 0;
}

bool sortfld(const std::string& a, const std::string& b) { return a < b; }

int rescanfld() {
    int added = 0;
    std::vector<std::string> found = scandirentries(BasePath, selectfld, sortfld);
    for (const std::string& entry : found) {
        if (!isdir(BasePath + entry)) continue;
        // The separator is added once, before the first new area.
        if (added == 0) {
            FolderRec sep;
            sep.FldName = RescanTitle;
            Folder.push_back(sep);
        }
        FolderRec rec;
        rec.FldName = entry.substr(1, MaxFldName);
        Folder.push_back(rec);
        ++added;
    }
    widFld = 0;
    // Each area, listed or new, gets its counters from its message data, and selection is cleared
    // on every record.
    for (FolderRec& rec : Folder) {
        if (!rec.separator()) {
            MsgDataRec data;
            getmsgdata(data, rec.FldName, rec.path());
            rec.FldStatus = data.NewMsgs ? FldNew : 0;
            rec.FldPersonal = data.NewPersonalMsgs;
            rec.FldMarked = data.MarkedMsgs;
        }
        rec.FldStatus &= uint8_t(~FldSelected);
        widFld = std::max(widFld, int(rec.FldName.size()));
    }
    return added;
}

void findundel() {
    if (TotalMsgs <= 0) return;
    if (curMsg < 0) curMsg = 0;
    if (curMsg >= TotalMsgs) curMsg = TotalMsgs - 1;
    // Without all headers loaded, curMsg is clamped but not moved further.
    if (int(MsgHdr.size()) < TotalMsgs) return;
    // Forward first, then backward: with only index 2 of five deleted and curMsg 2, the result is
    // 3.
    for (int i = curMsg; i < TotalMsgs; ++i)
        if (!(MsgHdr[i].Status & Deleted)) {
            curMsg = i;
            pseudoEmpty = 0;
            return;
        }
    for (int i = curMsg - 1; i >= 0; --i)
        if (!(MsgHdr[i].Status & Deleted)) {
            curMsg = i;
            pseudoEmpty = 0;
            return;
        }
    pseudoEmpty = 1;
}
