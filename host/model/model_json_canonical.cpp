// The model JSON's quick path: a reader for texts in the writer's shape (every
// key in the format's order, texts of printable ASCII and simple escapes,
// white space anywhere JSON allows it), which is what gmdc-host writes and
// what a script that edits values keeps. It reads such a text at several
// hundred megabytes a second; at anything else it gives up, and the text goes
// to the full reader (model_json_reader.cpp), which reads it from the start.
//
// It gives up rather than decide: every text it accepts the full reader
// accepts too, into the same model. Numbers are read as the JSON parser reads
// them: a number with a point or an exponent rounds straight to the nearest
// float, an integer is taken whole first (so "-0" is +0), and a float out of
// the float range is left to the full reader.
//
// A large text's vertex and triangle records, which are nearly all of it, are
// read ahead on helper threads: the text is cut into ranges, and each range's
// records (from the first "{" that starts one, as the writer spells it) are
// read into pieces by the same record reader. The serial pass adopts a piece
// only where it starts at the very record the pass has come to, so what it
// adopts is what it would have read itself; whatever no piece holds it reads
// itself. The model and every message are therefore the same for any cut.
#include "model_json_reader.h"

#include "hex_digit.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <charconv>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

// A Windows toolchain whose library has no threads (mingw-w64's win32 thread
// model) reads every text in the serial pass alone.
#if defined(__GLIBCXX__) && !defined(_GLIBCXX_HAS_GTHREADS)
#define GMDC_JSON_THREADS 0
#else
#define GMDC_JSON_THREADS 1
#endif

namespace model_json {
namespace {

#if GMDC_JSON_THREADS
using Mutex = std::mutex;
using Condition = std::condition_variable;
#else
// Without helpers the serial pass reads every range before it asks for it, so
// nothing is ever waited for.
struct Mutex {
    void lock() {}
    void unlock() {}
};
struct Condition {
    void notify_all() {}
    template <typename Lock, typename Ready> void wait(Lock&, Ready) {}
};
#endif

// Records of one vertex or triangle list read ahead, from the "{" at start:
// up to end, where the serial pass goes on (past the list's "]" when closed,
// else at the next record, the "," and white space before it read).
struct Piece {
    const char* start = nullptr;
    const char* end = nullptr;
    bool closed = false;
    bool triangles = false;
    std::vector<msVertex> vertices;
    std::vector<msTriangle> triangleRecords;

    template <typename Record> std::vector<Record>& Of() {
        if constexpr (std::is_same_v<Record, msTriangle>)
            return triangleRecords;
        else
            return vertices;
    }
};

// The read-ahead of a text's vertex and triangle records, cut into ranges of
// the plan's length that helper threads read while the serial pass goes on.
// A range's pieces depend on the text alone, whichever thread reads them.
// The helpers keep within twice their number of ranges of the serial pass
// (the plan cuts a large text into four ranges a thread), so the records
// waiting to be adopted stay a share of the model. Destroying the run
// stops and joins its helpers.
class ReadAheadRun {
  public:
    ReadAheadRun(std::string_view text, const ReadAheadPlan& plan);
    ~ReadAheadRun();
    ReadAheadRun(const ReadAheadRun&) = delete;
    ReadAheadRun& operator=(const ReadAheadRun&) = delete;

    // The pieces of the range that holds at, once they are read (this
    // thread reads ranges no helper has taken yet, so it never waits for a
    // range nobody reads); null past the ranges.
    std::vector<Piece>* RangeAt(const char* at);

  private:
    // Takes the next range nobody has taken and reads it (a helper once the
    // serial pass is near enough); false when none is left or the run is
    // stopped.
    bool ReadNext(bool helper);

    const char* begin_;
    const char* end_;
    size_t rangeBytes_ = 0;
    size_t ranges_ = 0;
    std::vector<std::vector<Piece>> byRange_;
    std::atomic<size_t> next_{0};
    size_t window_ = 0; // how many ranges from the serial pass's a helper may read
    Mutex mutex_;
    Condition read_;    // a range is read
    Condition moved_;   // the serial pass has moved on, or the run stops
    bool stop_ = false; // under mutex_, as the rest
    size_t serialRange_ = 0;
    std::vector<char> done_;
#if GMDC_JSON_THREADS
    std::vector<std::thread> helpers_;
#endif
};

class Canonical {
  public:
    // A reader of the text from begin to end into model (null for a reader
    // of records alone) that adopts the records read ahead (null: none) as
    // the serial pass meets them.
    Canonical(const char* begin, const char* end, msModel* model, ReadAheadRun* ahead)
        : p_(begin), end_(end), model_(model), ahead_(ahead) {}

    bool Model() {
        if (!Literal("{") || !Key("meshes") || !Literal("["))
            return false;
        if (!List([this] { return Mesh(); }))
            return false;
        if (!Literal(",") || !Key("bones") || !Literal("["))
            return false;
        if (!List([this] { return Bone(); }))
            return false;
        if (!Literal("}"))
            return false;
        Space();
        return p_ == end_;
    }

    // Reads ahead, from a record's "{", the records of one list into out: up
    // to the list's "]" (closed) or up to the first record that starts at
    // or after to. False where the text is not a list of such records.
    template <typename Record>
    bool Records(std::vector<Record>& out, const char* to, bool* closed) {
        const char* start = p_;
        for (;;) {
            if (!ReadRecord(out.emplace_back()))
                return false;
            if (out.size() == 1) {
                // As many records as the first one's length makes likely, so
                // the vector grows once at most.
                const size_t likely =
                    static_cast<size_t>(to - start) / static_cast<size_t>(p_ - start);
                out.reserve(likely + likely / 8 + 2);
            }
            Space();
            if (p_ >= end_)
                return false;
            const char c = *p_++;
            if (c == ']') {
                *closed = true;
                return true;
            }
            if (c != ',')
                return false;
            Space();
            if (p_ >= to)
                return true;
        }
    }

    const char* at() const { return p_; }

  private:
    // At a list's start, the "[" already read: true, and past its "]", for
    // an empty list.
    bool EmptyList() {
        Space();
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            return true;
        }
        return false;
    }

    // What follows an item of a list, read past: a "," before the next item,
    // the list's "]", or anything else.
    enum class AfterItem { kComma, kEnd, kOther };
    AfterItem ItemEnd() {
        Space();
        if (p_ >= end_)
            return AfterItem::kOther;
        const char c = *p_++;
        return c == ',' ? AfterItem::kComma : c == ']' ? AfterItem::kEnd : AfterItem::kOther;
    }

    // The items of a list up to its "]", the "[" already read.
    template <typename ReadItem> bool List(ReadItem readItem) {
        if (EmptyList())
            return true;
        for (;;) {
            if (!readItem())
                return false;
            if (const AfterItem after = ItemEnd(); after != AfterItem::kComma)
                return after == AfterItem::kEnd;
        }
    }

    // A mesh's vertices or triangles up to the list's "]", the "[" already
    // read: the records read ahead in a piece that starts at the next record,
    // the others here.
    template <typename Record> bool RecordList(std::deque<Record>& records) {
        if (EmptyList())
            return true;
        for (;;) {
            if (Piece* piece = PieceAt(std::is_same_v<Record, msTriangle>)) {
                std::vector<Record>& read = piece->Of<Record>();
                if (read.size() > static_cast<size_t>(INT_MAX) - records.size())
                    return false;
                records.insert(records.end(), read.begin(), read.end());
                std::vector<Record>().swap(read);
                p_ = piece->end;
                if (piece->closed)
                    return true;
                continue; // at the next record, its white space read
            }
            if (records.size() >= static_cast<size_t>(INT_MAX))
                return false;
            if (!ReadRecord(records.emplace_back()))
                return false;
            if (const AfterItem after = ItemEnd(); after != AfterItem::kComma)
                return after == AfterItem::kEnd;
            Space();
        }
    }

    // The piece read ahead from here for a list of that kind, if any: a
    // range's pieces are in the order of the text, and so are the places
    // asked for.
    Piece* PieceAt(bool triangles) {
        if (ahead_ == nullptr)
            return nullptr;
        std::vector<Piece>* range = ahead_->RangeAt(p_);
        if (range == nullptr)
            return nullptr;
        if (range != range_) {
            range_ = range;
            next_ = 0;
        }
        std::vector<Piece>& pieces = *range;
        while (next_ < pieces.size() && pieces[next_].start < p_)
            ++next_;
        if (next_ < pieces.size() && pieces[next_].start == p_ &&
            pieces[next_].triangles == triangles)
            return &pieces[next_++];
        return nullptr;
    }

    bool Mesh() {
        if (model_->meshes.size() >= static_cast<size_t>(INT_MAX))
            return false;
        msMesh& mesh = model_->meshes.emplace_back();
        if (!Literal("{") || !Key("name") || !Text(mesh.name, kHostNameSize) || !Literal(",") ||
            !Key("comment") || !Text(mesh.comment, kHostCommentSize) || !Literal(",") ||
            !Key("flags") || !Int(-2147483648LL, 2147483647LL, &mesh.flags) || !Literal(",") ||
            !Key("vertices") || !Literal("["))
            return false;
        if (!RecordList(mesh.vertices))
            return false;
        if (!Literal(",") || !Key("triangles") || !Literal("["))
            return false;
        if (!RecordList(mesh.triangles))
            return false;
        return Literal("}");
    }

    bool ReadRecord(msVertex& v) {
        return Literal("{") && Key("position") && Floats(v.position, 3) && Literal(",") &&
               Key("boneIndex") && Int(INT_MIN, INT_MAX, &v.boneIndex) && Literal(",") &&
               Key("boneIndices") && Ints(v.boneIndices) && Literal(",") && Key("boneWeights") &&
               Ints(v.boneWeights) && Literal("}");
    }

    bool ReadRecord(msTriangle& t) {
        if (!Literal("{") || !Key("vertices") || !Literal("["))
            return false;
        for (int i = 0; i < 3; ++i) {
            int index = 0;
            if ((i > 0 && !Literal(",")) || !Int(0, 65535, &index))
                return false;
            t.vertices[i] = static_cast<unsigned short>(index);
        }
        if (!Literal("]") || !Literal(",") || !Key("normals") || !Literal("["))
            return false;
        for (int i = 0; i < 3; ++i)
            if ((i > 0 && !Literal(",")) || !Floats(t.normals[i], 3))
                return false;
        if (!Literal("]") || !Literal(",") || !Key("texCoords") || !Literal("["))
            return false;
        for (int i = 0; i < 3; ++i)
            if ((i > 0 && !Literal(",")) || !Floats(t.texCoords[i], 2))
                return false;
        return Literal("]") && Literal(",") && Key("smoothingGroup") &&
               Int(INT_MIN, INT_MAX, &t.smoothingGroup) && Literal("}");
    }

    bool Bone() {
        if (model_->bones.size() >= static_cast<size_t>(INT_MAX))
            return false;
        msBone& b = model_->bones.emplace_back();
        return Literal("{") && Key("name") && Text(b.name, kHostNameSize) && Literal(",") &&
               Key("comment") && Text(b.comment, kHostCommentSize) && Literal(",") &&
               Key("flags") && Int(INT_MIN, INT_MAX, &b.flags) && Literal(",") && Key("position") &&
               Floats(b.position, 3) && Literal(",") && Key("rotation") && Floats(b.rotation, 3) &&
               Literal("}");
    }

    void Space() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }

    // One character of structure after optional white space.
    bool Literal(const char (&c)[2]) {
        Space();
        if (p_ >= end_ || *p_ != c[0])
            return false;
        ++p_;
        return true;
    }

    // "name" and its ":".
    template <size_t N> bool Key(const char (&name)[N]) {
        Space();
        constexpr size_t length = N - 1;
        if (static_cast<size_t>(end_ - p_) < length + 2 || p_[0] != '"' ||
            std::memcmp(p_ + 1, name, length) != 0 || p_[length + 1] != '"')
            return false;
        p_ += length + 2;
        return Literal(":");
    }

    // A string of printable ASCII and the escapes \" \\ \/ \b \f \n \r \t
    // \u00XX, as single bytes cut to size - 1 and at a NUL, as the setters cut.
    bool Text(char* out, int size) {
        Space();
        if (p_ >= end_ || *p_ != '"')
            return false;
        ++p_;
        int n = 0;
        bool ended = false; // a NUL ends the text
        for (;;) {
            if (p_ >= end_)
                return false;
            unsigned char c = static_cast<unsigned char>(*p_++);
            if (c == '"')
                break;
            if (c < 0x20 || c > 0x7E)
                return false;
            if (c == '\\') {
                if (p_ >= end_)
                    return false;
                const char e = *p_++;
                switch (e) {
                case '"':
                case '\\':
                case '/':
                    c = static_cast<unsigned char>(e);
                    break;
                case 'b':
                    c = '\b';
                    break;
                case 'f':
                    c = '\f';
                    break;
                case 'n':
                    c = '\n';
                    break;
                case 'r':
                    c = '\r';
                    break;
                case 't':
                    c = '\t';
                    break;
                case 'u': {
                    if (end_ - p_ < 4 || p_[0] != '0' || p_[1] != '0')
                        return false;
                    const int high = gmdc::HexDigit(p_[2]);
                    const int low = gmdc::HexDigit(p_[3]);
                    if (high < 0 || low < 0)
                        return false;
                    c = static_cast<unsigned char>(high * 16 + low);
                    p_ += 4;
                    break;
                }
                default:
                    return false;
                }
            }
            if (c == '\0')
                ended = true;
            if (!ended && n < size - 1)
                out[n++] = static_cast<char>(c);
        }
        out[n] = '\0';
        return true;
    }

    // A JSON number as scanned: its sign, its first 19 significant digits as
    // an integer, the power of ten they are to be scaled by, and whether it
    // has a point or an exponent.
    struct Scanned {
        const char* end = nullptr; // null: no JSON number here
        bool negative = false;
        bool fraction = false;
        bool exact = true; // all its digits are in mantissa
        std::uint64_t mantissa = 0;
        long long exponent = 0; // the value is mantissa * 10^exponent
    };

    Scanned Scan() const {
        Scanned n;
        const char* q = p_;
        if (q < end_ && *q == '-') {
            n.negative = true;
            ++q;
        }
        // Up to 19 digits (leading zeros of a fraction too) are kept in the
        // mantissa; a longer number is not exact, and the quick paths leave
        // it to the full conversion.
        int digits = 0;
        const auto append = [&](char c) {
            if (digits++ < 19)
                n.mantissa = n.mantissa * 10 + static_cast<unsigned>(c - '0');
            else
                n.exact = false;
        };
        if (q >= end_)
            return n;
        if (*q == '0') {
            ++q;
        } else if (*q >= '1' && *q <= '9') {
            for (; q < end_ && *q >= '0' && *q <= '9'; ++q)
                append(*q);
        } else {
            return n;
        }
        if (q < end_ && *q == '.') {
            ++q;
            if (q >= end_ || *q < '0' || *q > '9')
                return n;
            for (; q < end_ && *q >= '0' && *q <= '9'; ++q) {
                append(*q);
                --n.exponent;
            }
            n.fraction = true;
        }
        if (q < end_ && (*q == 'e' || *q == 'E')) {
            ++q;
            bool down = false;
            if (q < end_ && (*q == '+' || *q == '-'))
                down = *q++ == '-';
            if (q >= end_ || *q < '0' || *q > '9')
                return n;
            long long e = 0;
            for (; q < end_ && *q >= '0' && *q <= '9'; ++q)
                if (e < 100000)
                    e = e * 10 + (*q - '0');
            n.exponent += down ? -e : e;
            n.fraction = true;
        }
        n.end = q;
        return n;
    }

    bool Int(long long low, long long high, int* out) {
        Space();
        const Scanned n = Scan();
        if (n.end == nullptr || n.fraction || !n.exact || n.exponent != 0 ||
            n.mantissa > static_cast<std::uint64_t>(LLONG_MAX))
            return false;
        const long long value =
            n.negative ? -static_cast<long long>(n.mantissa) : static_cast<long long>(n.mantissa);
        if (value < low || value > high)
            return false;
        *out = static_cast<int>(value);
        p_ = n.end;
        return true;
    }

    // The nearest float to a scanned number with a point or an exponent, when
    // double arithmetic gives it for certain: the mantissa and the power of
    // ten are exact doubles, so their quotient or product is the correctly
    // rounded double, and rounding that to a float gives the correctly
    // rounded float unless the double lies next to a midpoint between two
    // floats (or outside the normal floats).
    static bool QuickFloat(const Scanned& n, float* out) {
#if FLT_EVAL_METHOD == 0
        static const double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        if (!n.exact || n.mantissa > (std::uint64_t(1) << 53) || n.exponent < -22 ||
            n.exponent > 22)
            return false;
        if (n.mantissa == 0) {
            *out = n.negative ? -0.0f : 0.0f;
            return true;
        }
        const double m = static_cast<double>(n.mantissa);
        const double d = n.exponent < 0 ? m / kPowers[-n.exponent] : m * kPowers[n.exponent];
        if (!(d >= static_cast<double>(std::numeric_limits<float>::min()) &&
              d <= static_cast<double>(std::numeric_limits<float>::max())))
            return false;
        std::uint64_t bits = 0;
        std::memcpy(&bits, &d, sizeof bits);
        const std::uint64_t low = bits & ((std::uint64_t(1) << 29) - 1);
        const std::uint64_t half = std::uint64_t(1) << 28;
        if (low + 1 >= half && low <= half + 1)
            return false;
        const float f = static_cast<float>(d);
        *out = n.negative ? -f : f;
        return true;
#else
        (void)n;
        (void)out;
        return false;
#endif
    }

    bool Float(float* out) {
        Space();
        if (p_ < end_ && *p_ == '"') {
            for (const char* word : {"\"nan\"", "\"inf\"", "\"-inf\""}) {
                const size_t length = std::strlen(word);
                if (static_cast<size_t>(end_ - p_) >= length &&
                    std::memcmp(p_, word, length) == 0) {
                    *out = word[1] == 'n'   ? std::numeric_limits<float>::quiet_NaN()
                           : word[1] == 'i' ? std::numeric_limits<float>::infinity()
                                            : -std::numeric_limits<float>::infinity();
                    p_ += length;
                    return true;
                }
            }
            return false;
        }
        const Scanned n = Scan();
        if (n.end == nullptr)
            return false;
        if (!n.fraction) {
            // An integer: taken whole, then made a float (the one rounding a
            // decimal text gets too, but -0 is the integer 0).
            if (!n.exact || n.mantissa > static_cast<std::uint64_t>(LLONG_MAX))
                return false;
            const long long value = n.negative ? -static_cast<long long>(n.mantissa)
                                               : static_cast<long long>(n.mantissa);
            *out = static_cast<float>(value);
            p_ = n.end;
            return true;
        }
        if (!QuickFloat(n, out)) {
            float f = 0;
            const std::from_chars_result r = std::from_chars(p_, n.end, f);
            if (r.ec != std::errc() || r.ptr != n.end)
                return false;
            *out = f;
        }
        p_ = n.end;
        return true;
    }

    bool Floats(float* out, int count) {
        if (!Literal("["))
            return false;
        for (int i = 0; i < count; ++i)
            if ((i > 0 && !Literal(",")) || !Float(&out[i]))
                return false;
        return Literal("]");
    }

    bool Ints(int* out) {
        if (!Literal("["))
            return false;
        for (int i = 0; i < 3; ++i)
            if ((i > 0 && !Literal(",")) || !Int(INT_MIN, INT_MAX, &out[i]))
                return false;
        return Literal("]");
    }

    const char* p_;
    const char* end_;
    msModel* model_;
    ReadAheadRun* ahead_;
    std::vector<Piece>* range_ = nullptr; // the range of the last piece asked for
    size_t next_ = 0;                     // its first piece not yet passed
};

// The first record of a vertex or triangle list that starts in [at, to), in
// the writer's spelling ({"position": or {"vertices": with no white space):
// nowhere else in a text of the writer's shape do these bytes occur, and a
// place that only looks like one is read ahead in vain, never adopted.
const char* NextRecord(const char* at, const char* to, const char* end, bool* triangles) {
    static constexpr std::string_view kVertex = "{\"position\":";
    static constexpr std::string_view kTriangle = "{\"vertices\":";
    while (at < to) {
        const void* brace = std::memchr(at, '{', static_cast<size_t>(to - at));
        if (brace == nullptr)
            return nullptr;
        const char* q = static_cast<const char*>(brace);
        const std::string_view rest(q, static_cast<size_t>(end - q));
        if (rest.substr(0, kVertex.size()) == kVertex) {
            *triangles = false;
            return q;
        }
        if (rest.substr(0, kTriangle.size()) == kTriangle) {
            *triangles = true;
            return q;
        }
        at = q + 1;
    }
    return nullptr;
}

// The pieces of the lists whose records start in [from, to), in order; the
// first place that does not read as records ends them.
void ReadAhead(const char* from, const char* to, const char* end, std::vector<Piece>& pieces) {
    const char* at = from;
    for (;;) {
        bool triangles = false;
        at = NextRecord(at, to, end, &triangles);
        if (at == nullptr)
            return;
        Piece& piece = pieces.emplace_back();
        piece.start = at;
        piece.triangles = triangles;
        Canonical reader(at, end, nullptr, nullptr);
        const bool read = triangles ? reader.Records(piece.triangleRecords, to, &piece.closed)
                                    : reader.Records(piece.vertices, to, &piece.closed);
        if (!read) {
            pieces.pop_back();
            return;
        }
        piece.end = reader.at();
        if (!piece.closed)
            return;
        at = piece.end;
    }
}

ReadAheadRun::ReadAheadRun(std::string_view text, const ReadAheadPlan& plan)
    : begin_(text.data()), end_(text.data() + text.size()) {
    if (plan.rangeBytes == 0 || plan.threads == 0)
        return;
    // The ranges' own lists stay small beside the text, whatever the plan.
    constexpr size_t kMaxRanges = size_t(1) << 16;
    rangeBytes_ = std::max(plan.rangeBytes, text.size() / kMaxRanges + 1);
    ranges_ = (text.size() + rangeBytes_ - 1) / rangeBytes_;
    byRange_.resize(ranges_);
    done_.resize(ranges_, 0);
#if GMDC_JSON_THREADS
    try {
        // This thread reads ranges too while it waits for one.
        const size_t wanted = std::min<size_t>(plan.threads, ranges_) - 1;
        window_ = 2 * (wanted + 1);
        helpers_.reserve(wanted);
        for (size_t i = 0; i < wanted; ++i)
            helpers_.emplace_back([this] {
                while (ReadNext(true)) {
                }
            });
    } catch (...) {
        // Fewer helpers (or none): the serial pass reads what they do not.
    }
#endif
}

ReadAheadRun::~ReadAheadRun() {
    {
        const std::lock_guard<Mutex> lock(mutex_);
        stop_ = true;
    }
    moved_.notify_all();
#if GMDC_JSON_THREADS
    for (std::thread& helper : helpers_)
        helper.join();
#endif
}

bool ReadAheadRun::ReadNext(bool helper) {
    const size_t r = next_.fetch_add(1);
    if (r >= ranges_)
        return false;
    if (helper) {
        std::unique_lock<Mutex> lock(mutex_);
        moved_.wait(lock, [&] { return stop_ || r < serialRange_ + window_; });
        if (stop_)
            return false;
    }
    const char* from = begin_ + r * rangeBytes_;
    const char* to = r + 1 == ranges_ ? end_ : from + rangeBytes_;
    try {
        ReadAhead(from, to, end_, byRange_[r]);
    } catch (...) {
        // Out of memory: the serial pass reads the range itself.
        byRange_[r].clear();
    }
    {
        const std::lock_guard<Mutex> lock(mutex_);
        done_[r] = 1;
    }
    read_.notify_all();
    return true;
}

std::vector<Piece>* ReadAheadRun::RangeAt(const char* at) {
    const size_t r = static_cast<size_t>(at - begin_) / std::max<size_t>(rangeBytes_, 1);
    if (r >= ranges_)
        return nullptr;
    bool moved = false;
    {
        const std::lock_guard<Mutex> lock(mutex_);
        if (r > serialRange_) {
            serialRange_ = r;
            moved = true;
        }
    }
    if (moved)
        moved_.notify_all();
    for (;;) {
        if (next_.load() <= r) {
            // Not taken yet: read ranges up to it here.
            ReadNext(false);
            continue;
        }
        std::unique_lock<Mutex> lock(mutex_);
        read_.wait(lock, [&] { return done_[r] != 0; });
        return &byRange_[r];
    }
}

} // namespace

ReadAheadPlan ReadAheadFor(size_t textBytes) {
#if GMDC_JSON_THREADS
    // Below a few ranges the threads cost more than they save.
    constexpr size_t kRangeBytes = size_t(1) << 20;
    constexpr unsigned kMaxThreads = 8;
    if (textBytes < 4 * kRangeBytes)
        return {0, 0};
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
    if (threads == 1)
        return {0, 0};
    // A few ranges for each thread, so a thread that is held up by others on
    // the machine leaves its share to the rest.
    return {std::max(kRangeBytes, textBytes / (size_t(4) * threads) + 1), threads};
#else
    (void)textBytes;
    return {0, 0};
#endif
}

bool ReadCanonicalModelText(std::string_view text, msModel& model, const ReadAheadPlan& ahead) {
    bool read = false;
    {
        ReadAheadRun run(text, ahead);
        read = Canonical(text.data(), text.data() + text.size(), &model, &run).Model();
    }
    if (read)
        return true;
    model.meshes.clear();
    model.bones.clear();
    return false;
}

} // namespace model_json
