#include "reader/compose/textmodel.h"

#include <strings.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "reader/compose/quote.h"

std::vector<TextLine> MsgTxt;
std::vector<TextLine> Kludges;
std::vector<TextLine> DispKludges;

int linekind(std::string_view text) {
    if (text == "---" || text.starts_with("--- ")) return 1;
    if (text.starts_with(" * Origin:")) return 2;
    return 0;
}

void killTextOfMsg(std::vector<TextLine>& txt, std::vector<TextLine>& kludges,
                   std::vector<TextLine>& dispKludges) {
    std::vector<TextLine>().swap(txt);
    std::vector<TextLine>().swap(kludges);
    std::vector<TextLine>().swap(dispKludges);
}

namespace {

constexpr char CR = 13;
constexpr char CtrlA = 1;

/// Characters after which a line may be wrapped.
bool isbreak(char c) { return c == ' ' || c == '-' || c == ','; }

void stripblanks(std::string& s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
}

TextLine textline(std::string text, int depth, int hardBreak) {
    TextLine line;
    line.Text = std::move(text);
    line.QuoteDepth = depth;
    line.HardBreak = hardBreak;
    line.LineKind = linekind(line.Text);
    return line;
}

/// One pass over a stored text, one display piece at a time.
class Splitter {
public:
    Splitter(unsigned width, const char* buf, size_t end, std::vector<TextLine>& txt,
             std::vector<TextLine>& kludges, std::vector<TextLine>& dispKludges)
        : width_(width ? width : 1), buf_(buf), end_(end), txt_(txt), kludges_(kludges),
          disp_(dispKludges) {}

    void run() {
        while (pos_ < end_) {
            size_t start = pos_;
            bool kludge = collect();
            if (kludge) {
                finishpiece();
                addkludge(start);
            } else {
                if (!carrying_ && piece_.size() == width_) cutback(start);
                finishpiece();
                if (carrying_)
                    addcontinuation(start);
                else
                    addtext();
            }
            // A piece never starts with the line end or the blank it was cut at.
            if (pos_ < end_ && (buf_[pos_] == CR || buf_[pos_] == ' ')) ++pos_;
        }
        // A kludge line cut into pieces that runs into the end of the text.
        if (kludgeContinues_) storekludge(end_);
    }

private:
    bool atcr() const { return pos_ < end_ && buf_[pos_] == CR; }

    /// Collects one piece from pos_; returns whether it is a kludge piece.
    bool collect() {
        piece_.clear();
        bool seenby = false;
        auto iskludge = [&] {
            return (!piece_.empty() && piece_[0] == CtrlA) || seenby || kludgeContinues_;
        };
        for (;;) {
            if (piece_.size() == 8 && strncasecmp(piece_.data(), "SEEN-BY:", 8) == 0) seenby = true;
            if (pos_ >= end_ || buf_[pos_] == CR) break;
            if (iskludge()) {
                if (piece_.size() >= KludgePiece) break;
            } else {
                size_t limit = carrying_ ? width_ - prefix_.size() : width_;
                if (piece_.size() >= limit) break;
            }
            piece_ += buf_[pos_++];
        }
        return iskludge();
    }

    /// A full-width text piece gives its last word back to the next piece; a
    /// quoted piece is not cut inside its prefix or right behind it.
    void cutback(size_t start) {
        size_t first = quotelength(piece_) + 1;
        for (size_t i = piece_.size() - 1; i >= first; --i) {
            if (!isbreak(piece_[i])) continue;
            pos_ = start + i + 1;
            piece_.resize(piece_[i] == ' ' ? i : i + 1);
            return;
        }
    }

    void finishpiece() {
        hardBreak_ = atcr() ? 1 : 0;
        stripblanks(piece_);
    }

    void storekludge(size_t lineEnd) {
        TextLine line;
        line.Text.assign(buf_ + kludgeStart_, lineEnd - kludgeStart_);
        kludges_.push_back(std::move(line));
        kludgeContinues_ = false;
    }

    void addkludge(size_t start) {
        bool continuation = kludgeContinues_;
        if (!kludgeContinues_) kludgeStart_ = start;
        if (pos_ >= end_ || buf_[pos_] == CR)
            storekludge(pos_);
        else
            kludgeContinues_ = true;
        if (!piece_.empty() && piece_[0] == CtrlA) piece_[0] = '@';
        if (!piece_.empty() || !continuation) {
            TextLine line;
            line.Text = piece_;
            disp_.push_back(std::move(line));
        }
        carrying_ = false;
    }

    void addtext() {
        int depth = IsQuote(piece_);
        if (depth > 0 && !atcr() && pos_ < end_) {
            // The rest of a long quoted line goes on under the same prefix.
            std::string prefix = GetQuote(piece_);
            if (prefix.size() + 2 <= width_) {
                prefix_ = std::move(prefix);
                prefixDepth_ = depth;
                carrying_ = true;
            }
        }
        txt_.push_back(textline(piece_, depth, depth > 0 ? 1 : hardBreak_));
    }

    /// A piece of a long quoted line: following lines under the same prefix
    /// are pulled up, and the result is wrapped to fit behind the prefix.
    void addcontinuation(size_t start) {
        const size_t fit = width_ - prefix_.size() - 1;  // room behind "prefix "
        const size_t collected = piece_.size();
        size_t joinAt = std::string::npos, joinSrc = 0;
        if (atcr()) {
            size_t ls = pos_ + 1, le = ls;
            while (le < end_ && buf_[le] != CR) ++le;
            std::string_view next(buf_ + ls, le - ls);
            size_t q = quotelength(next);
            if (q == prefix_.size() && next.substr(0, q) == prefix_) {
                size_t t = ls + q;
                while (t < le && buf_[t] == ' ') ++t;
                size_t used = collected + (collected ? 1 : 0);
                size_t room = fit + 1 > used ? fit + 1 - used : 0;
                // An empty quoted line ends the paragraph: it is not pulled up.
                if (t < le && room > 0) {
                    if (!piece_.empty()) piece_ += ' ';
                    joinAt = piece_.size();
                    joinSrc = t;
                    size_t take = std::min(le - t, room);
                    piece_.append(buf_ + t, take);
                    pos_ = t + take;
                }
            }
        }
        if (piece_.size() > fit) {
            size_t keep = fit;
            for (size_t i = std::min(piece_.size() - 1, fit); i >= 1; --i) {
                char c = piece_[i];
                if ((c == ' ' && i <= fit) || ((c == '-' || c == ',') && i + 1 <= fit)) {
                    keep = i + 1;
                    break;
                }
            }
            if (keep < collected)
                pos_ = start + keep;
            else if (keep < joinAt)
                pos_ = joinSrc;
            else
                pos_ = joinSrc + (keep - joinAt);
            piece_.resize(keep);
            stripblanks(piece_);
        }
        if (!piece_.empty() || joinAt != std::string::npos)
            txt_.push_back(textline(prefix_ + " " + piece_, prefixDepth_, 1));
        if (atcr()) carrying_ = false;
    }

    const size_t width_;
    const char* const buf_;
    const size_t end_;
    std::vector<TextLine>& txt_;
    std::vector<TextLine>& kludges_;
    std::vector<TextLine>& disp_;

    size_t pos_ = 0;          ///< read position
    std::string piece_;       ///< the piece being built
    int hardBreak_ = 0;       ///< the piece ended at a line end
    bool kludgeContinues_ = false;
    size_t kludgeStart_ = 0;  ///< first byte of the kludge line being cut
    bool carrying_ = false;   ///< a quote prefix is carried to the next piece
    std::string prefix_;
    int prefixDepth_ = 0;
};

}  // namespace

void splitmsgtext(unsigned width, const char* text, size_t size, std::vector<TextLine>& txt,
                  std::vector<TextLine>& kludges, std::vector<TextLine>& dispKludges) {
    killTextOfMsg(txt, kludges, dispKludges);
    if (!text || size == 0) return;
    const void* nul = std::memchr(text, 0, size);
    size_t end = nul ? size_t(static_cast<const char*>(nul) - text) : size;
    Splitter(width, text, end, txt, kludges, dispKludges).run();
}

int loadTextOfMsg(unsigned width, const MsgHdrRec& header, std::vector<TextLine>& txt,
                  std::vector<TextLine>& kludges, std::vector<TextLine>& dispKludges) {
    killTextOfMsg(txt, kludges, dispKludges);
    if (header.TextBlocks == 0) return 1;
    if (!mtf || header.TextBlock < 0) return 0;
    std::vector<char> buf(size_t(header.TextBlocks) * BlockSize);
    if (fseeko(mtf.get(), off_t(header.TextBlock) * off_t(BlockSize), SEEK_SET) != 0) return 0;
    size_t got = std::fread(buf.data(), 1, buf.size(), mtf.get());
    splitmsgtext(width, buf.data(), got, txt, kludges, dispKludges);
    return got == buf.size() ? 1 : 0;
}
