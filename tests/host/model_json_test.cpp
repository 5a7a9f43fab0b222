// The model JSON: every field round trips, floats keep their exact bits, and
// any text that is not a model is refused with a message naming what is wrong.
#include "model_host.h"
#include "model_json.h"
#include "model_ptr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using gmdc_host::JsonLayout;
using gmdc_host::OwnedModel;
using gmdc_host::Result;
using testing_support::ModelPtr;

// Text of a model for use inside comparisons. A failed write marks the test failed through EXPECT
// but does not stop it, and the empty string returned then is refused as JSON if it is read back,
// so the callers need no check of their own.
std::string JsonText(msModel* model, JsonLayout layout = JsonLayout::kCompact) {
    const Result<std::string> text = gmdc_host::ModelJsonText(model, layout);
    EXPECT_TRUE(text.ok()) << text.message();
    return text.ok() ? text.value() : std::string();
}

// The model read from text, or null with the message in error ("" on success).
ModelPtr FromText(const std::string& text, std::string* error = nullptr) {
    // The result is not const because release() below takes the model out of it.
    Result<OwnedModel> read = gmdc_host::ReadModelJsonText(text);
    // The message is also cleared on success, so one string can serve several reads in a row
    // without showing an earlier fault.
    if (error)
        *error = read.ok() ? std::string() : read.message();
    // release() hands the model over to the ModelPtr, which leaves one owner; with get() in its
    // place both owners would destroy the same model.
    return ModelPtr(read.ok() ? read.value().release() : nullptr);
}

// The bit pattern of a float, for checks that == cannot make: -0.0f == 0.0f is true although the
// patterns are 0x80000000 and 0, and a NaN is unequal even to itself. The copy through memcpy
// avoids the undefined behaviour of reading a float through an integer pointer.
uint32_t Bits(float f) {
    uint32_t u = 0;
    std::memcpy(&u, &f, 4);
    return u;
}

// Inverse of Bits: 0x3F800000 gives 1.0f and 0x80000000 gives -0.0f. It reaches values that are
// awkward to write as literals, such as denormals and NaNs with a chosen payload.
float FromBits(uint32_t u) {
    float f = 0;
    std::memcpy(&f, &u, 4);
    return f;
}

// A model that uses every field, texts with line breaks and high bytes.
ModelPtr FullModel() {
    // The values below are picked so that a lost sign, a narrowed integer or a swapped index
    // changes the written text. EveryFieldRoundTrips repeats several of them as literals, so a
    // change here has to be made there too.
    ModelPtr model(msHost_CreateModel());
    for (int m = 0; m < 2; ++m) {
        msMesh* mesh = msModel_GetMeshAt(model.get(), msModel_AddMesh(model.get()));
        // The quotes and the backslash have to be escaped in JSON, and the bytes 0xE9 and 0xFF are
        // not UTF-8 by themselves, so the name comes back only if the writer and the reader agree
        // on how single bytes map to characters.
        msMesh_SetName(mesh, m == 0 ? "body \"quoted\" \\ \xE9\xFF" : "~00_01");
        msMesh_SetComment(mesh, "GroupName:body\r\nOpacity:-1\r\n\tTab\x7F\x80");
        // The second mesh has negative flags, which shows that the sign is kept.
        msMesh_SetFlags(mesh, m == 0 ? 32 : -7);
        for (int v = 0; v < 3; ++v) {
            msVertex* vertex = msMesh_GetVertexAt(mesh, msMesh_AddVertex(mesh));
            // The middle value is a negative denormal and the last lies just below the largest
            // float, about 3.4028e38.
            const float position[3] = {0.1f * static_cast<float>(v), -1e-40f, 3.4e38f};
            msVertex_SetVertex(vertex, position);
            // The three vertices get 255, -1 and the largest int, so an index squeezed into a
            // signed or unsigned byte would come back changed.
            msVertex_SetBoneIndex(vertex, v == 0 ? 255 : v == 1 ? -1 : 2147483647);
            // The extended record is fetched with the index of the vertex just added, which is v
            // because the mesh started empty.
            msVertexEx* ex = msMesh_GetVertexExAt(mesh, v);
            for (int slot = 0; slot < 3; ++slot) {
                // Slots 0, 1 and 2 hold -1, 0 and 1: distinct values, so slots that change places
                // are noticed.
                msVertexEx_SetBoneIndices(ex, slot, slot - 1);
                // The smallest int plus the slot number. It is spelled as a subtraction because
                // the literal 2147483648 does not fit an int, so negating it would not give an int
                // expression.
                msVertexEx_SetBoneWeights(ex, slot, -2147483647 - 1 + slot);
            }
        }
        msTriangle* triangle = msMesh_GetTriangleAt(mesh, msMesh_AddTriangle(mesh));
        // 65535 is the largest index an unsigned short holds. It points past the three vertices of
        // this mesh, and the round trip relies on the reader accepting that: the limit is the
        // type's range, not the vertex count.
        const unsigned short indices[3] = {0, 65535, 2};
        msTriangle_SetVertexIndices(triangle, indices);
        msTriangle_SetSmoothingGroup(triangle, m + 1);
        msTriangleEx* tex = msMesh_GetTriangleExAt(mesh, 0);
        for (int corner = 0; corner < 3; ++corner) {
            // JSON has no number for infinity or NaN, so these go through the text as the strings
            // "inf", "-inf" and "nan". The -0.0f checks that the sign of zero is kept as well.
            const float normal[3] = {-0.0f, std::numeric_limits<float>::infinity(),
                                     std::numeric_limits<float>::quiet_NaN()};
            // The first coordinate is 0, 0.25 and 0.5 for corners 0, 1 and 2, exact in binary, so
            // corners can be told apart and compared with ==.
            const float uv[2] = {0.25f * static_cast<float>(corner),
                                 -std::numeric_limits<float>::infinity()};
            msTriangleEx_SetNormal(tex, corner, normal);
            msTriangleEx_SetTexCoord(tex, corner, uv);
        }
    }
    msBone* bone = msModel_GetBoneAt(model.get(), msModel_AddBone(model.get()));
    msBone_SetName(bone, "auskel");
    msBone_SetComment(bone, "ImpQuatDat:0.0 0.0 0.0 1.0 0.0 0.0 0.0\r\n");
    msBone_SetFlags(bone, 8);
    // 1e-45f rounds to the smallest denormal, a float with just its lowest bit set.
    const float position[3] = {1.5f, -2.25f, 1e-45f};
    const float rotation[3] = {0, 3.14159274f, -1};
    msBone_SetPosition(bone, position);
    msBone_SetRotation(bone, rotation);
    return model;
}

// Compares the text of the model with the text of its copy instead of comparing the models field
// by field. That also covers NaN, which is unequal to itself as a float but equal as the text
// "nan".
TEST(ModelJson, EveryFieldRoundTrips) {
    ModelPtr model = FullModel();
    const std::string text = JsonText(model.get());
    std::string error;
    ModelPtr back = FromText(text, &error);
    ASSERT_NE(back, nullptr) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(JsonText(back.get()), text);

    // Spot checks through the getters, so that a writer and a reader that
    // drop the same field would not pass.
    char name[32];
    msMesh_GetName(msModel_GetMeshAt(back.get(), 0), name, sizeof name);
    EXPECT_STREQ(name, "body \"quoted\" \\ \xE9\xFF");
    char comment[1024];
    msMesh_GetComment(msModel_GetMeshAt(back.get(), 1), comment, sizeof comment);
    EXPECT_STREQ(comment, "GroupName:body\r\nOpacity:-1\r\n\tTab\x7F\x80");
    EXPECT_EQ(msMesh_GetFlags(msModel_GetMeshAt(back.get(), 1)), -7);
    msMesh* mesh = msModel_GetMeshAt(back.get(), 0);
    // The literals here follow from the formulas in FullModel: vertex 2 has the largest int as
    // bone index, weight slot 0 is the smallest int plus 0, and index slot 2 is 2 - 1 = 1.
    EXPECT_EQ(msVertex_GetBoneIndex(msMesh_GetVertexAt(mesh, 2)), 2147483647);
    EXPECT_EQ(msVertexEx_GetBoneWeights(msMesh_GetVertexExAt(mesh, 1), 0), -2147483647 - 1);
    EXPECT_EQ(msVertexEx_GetBoneIndices(msMesh_GetVertexExAt(mesh, 1), 2), 1);
    unsigned short indices[3] = {};
    msTriangle_GetVertexIndices(msMesh_GetTriangleAt(mesh, 0), indices);
    EXPECT_EQ(indices[1], 65535);
    EXPECT_EQ(msTriangle_GetSmoothingGroup(msMesh_GetTriangleAt(mesh, 0)), 1);
    float normal[3] = {};
    msTriangleEx_GetNormal(msMesh_GetTriangleExAt(mesh, 0), 2, normal);
    // Compared as bits, because EXPECT_EQ(normal[0], -0.0f) would also accept +0.
    EXPECT_EQ(Bits(normal[0]), 0x80000000u);
    EXPECT_TRUE(std::isinf(normal[1]) && normal[1] > 0);
    EXPECT_TRUE(std::isnan(normal[2]));
    float uv[2] = {};
    msTriangleEx_GetTexCoord(msMesh_GetTriangleExAt(mesh, 0), 2, uv);
    // Corner 2 was given 0.25 * 2.
    EXPECT_EQ(uv[0], 0.5f);
    EXPECT_TRUE(std::isinf(uv[1]) && uv[1] < 0);
    msBone* bone = msModel_GetBoneAt(back.get(), 0);
    msBone_GetComment(bone, comment, sizeof comment);
    EXPECT_STREQ(comment, "ImpQuatDat:0.0 0.0 0.0 1.0 0.0 0.0 0.0\r\n");
    EXPECT_EQ(msBone_GetFlags(bone), 8);
    float rotation[3] = {};
    msBone_GetRotation(bone, rotation);
    EXPECT_EQ(rotation[1], 3.14159274f);

    // The line breaks are JSON escapes, and no raw byte above 0x7F is written.
    EXPECT_NE(text.find("GroupName:body\\r\\nOpacity"), std::string::npos);
    // The cast matters where char is signed: the byte 0xE9 would then be a negative number and
    // pass the comparison with 0x80.
    for (char c : text)
        EXPECT_LT(static_cast<unsigned char>(c), 0x80);
}

// With no meshes and no bones both lists are written empty, and the reader has to take an empty
// list as a valid one; a key left out would be refused as missing.
TEST(ModelJson, AnEmptyModelRoundTrips) {
    ModelPtr model(msHost_CreateModel());
    ModelPtr back = FromText(JsonText(model.get()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(msModel_GetMeshCount(back.get()), 0);
    EXPECT_EQ(msModel_GetBoneCount(back.get()), 0);
}

// Packs the bit patterns three at a time into vertex positions of one mesh, sends the model
// through the text and compares the bits. Going through one large model instead of one per pattern
// keeps 200013 values affordable.
TEST(ModelJson, FloatsKeepTheirExactBits) {
    std::vector<uint32_t> patterns = {
        0x00000000u, 0x80000000u,              // +0, -0
        0x00000001u, 0x80000001u, 0x007FFFFFu, // smallest and largest denormals
        0x00800000u, 0x7F7FFFFFu, 0xFF7FFFFFu, // smallest normal, largest finite
        0x3F800000u, 0x3DCCCCCDu, 0x4B800001u, // 1, 0.1f, 2^24 + 2
        0x7F800000u, 0xFF800000u,              // +-inf
    };
    // The seed is fixed and the standard fixes the sequence of mt19937, so a failure shows up
    // again on the next run with the same patterns.
    std::mt19937 random(20240601u);
    for (int i = 0; i < 200000; ++i)
        patterns.push_back(static_cast<uint32_t>(random()));

    ModelPtr model(msHost_CreateModel());
    msMesh* mesh = msModel_GetMeshAt(model.get(), msModel_AddMesh(model.get()));
    // A group of fewer than three patterns at the end would be left out. With the 13 listed ones
    // and 200000 random ones there are 200013, which is 66671 full vertices, so none is lost; keep
    // the total a multiple of three when adding patterns.
    for (size_t i = 0; i + 2 < patterns.size(); i += 3) {
        const float position[3] = {FromBits(patterns[i]), FromBits(patterns[i + 1]),
                                   FromBits(patterns[i + 2])};
        msVertex_SetVertex(msMesh_GetVertexAt(mesh, msMesh_AddVertex(mesh)), position);
    }
    std::string error;
    ModelPtr back = FromText(JsonText(model.get()), &error);
    ASSERT_NE(back, nullptr) << error;
    msMesh* backMesh = msModel_GetMeshAt(back.get(), 0);
    // Fatal on a mismatch, since the loop below uses the indices of the first mesh on the second
    // one too.
    ASSERT_EQ(msMesh_GetVertexCount(backMesh), msMesh_GetVertexCount(mesh));
    int nans = 0;
    for (int v = 0; v < msMesh_GetVertexCount(mesh); ++v) {
        float in[3], out[3];
        // The expected value is read back from the source model instead of being taken from the
        // pattern list, so the comparison is between what the two models hold.
        msVertex_GetVertex(msMesh_GetVertexAt(mesh, v), in);
        msVertex_GetVertex(msMesh_GetVertexAt(backMesh, v), out);
        for (int k = 0; k < 3; ++k) {
            if (std::isnan(in[k])) {
                // NaN comes back as NaN; its sign and payload are not kept.
                ASSERT_TRUE(std::isnan(out[k])) << std::hex << Bits(in[k]);
                ++nans;
            } else {
                ASSERT_EQ(Bits(out[k]), Bits(in[k])) << std::hex << Bits(in[k]);
            }
        }
    }
    // Guards the NaN branch above against becoming dead: 200000 patterns give roughly 780 NaNs, so
    // a count of zero would mean the patterns no longer reach it.
    EXPECT_GT(nans, 0); // random patterns hit some NaNs (about 1 in 256)
}

// Reads a hand-written text with number spellings the writer does not produce (an exponent with a
// capital E, plain integers for floats, -0 for an integer) and with texts longer than a model
// holds. Names keep 31 characters and comments 1023, the rest is dropped without an error.
TEST(ModelJson, NumbersAreReadInEveryJsonFormAndTextsAreCut) {
    const std::string longName(40, 'n');
    const std::string longComment(1500, 'c');
    const std::string text =
        "{\"bones\":[{\"name\":\"" + longName + "\",\"comment\":\"" + longComment +
        "\",\"flags\":-0,\"position\":[1,-2.5e0,\"nan\"],\"rotation\":[1E2,\"-inf\",0.1]}],"
        "\"meshes\":[{\"name\":\"\\u00e9\\u0000tail\",\"comment\":\"a\\r\\nb\",\"flags\":"
        "2147483647,\"vertices\":[],\"triangles\":[]}]}";
    std::string error;
    ModelPtr model = FromText(text, &error);
    ASSERT_NE(model, nullptr) << error;
    msBone* bone = msModel_GetBoneAt(model.get(), 0);
    // Larger than the 40 characters of the source name, so a result of 31 shows the cut made in
    // the model and not one made by this buffer. The 2000 bytes for the comment serve the same
    // purpose against 1500.
    char name[64];
    msBone_GetName(bone, name, sizeof name);
    EXPECT_EQ(std::string(name), longName.substr(0, 31));
    std::vector<char> comment(2000);
    msBone_GetComment(bone, comment.data(), static_cast<int>(comment.size()));
    EXPECT_EQ(std::string(comment.data()), longComment.substr(0, 1023));
    float position[3], rotation[3];
    msBone_GetPosition(bone, position);
    msBone_GetRotation(bone, rotation);
    EXPECT_EQ(position[0], 1.0f);
    EXPECT_EQ(position[1], -2.5f);
    EXPECT_TRUE(std::isnan(position[2]));
    EXPECT_EQ(rotation[0], 100.0f);
    EXPECT_TRUE(std::isinf(rotation[1]) && rotation[1] < 0);
    // Exact equality is meant: the decimal 0.1 has to become the float nearest to it, which is
    // what the literal 0.1f is.
    EXPECT_EQ(rotation[2], 0.1f);
    msMesh* mesh = msModel_GetMeshAt(model.get(), 0);
    msMesh_GetName(mesh, name, sizeof name);
    EXPECT_STREQ(name, "\xE9"); // a NUL ends the text, as it would in a setter
    EXPECT_EQ(msMesh_GetFlags(mesh), 2147483647);
}

// The float a number text stands for, as the JSON parser makes it: an
// integer that fits 64 bits is taken whole and then made a float (so "-0" is
// +0); any other number is rounded straight to the nearest float.
float ReferenceFloat(const std::string& text) {
    // Without a point or an exponent the text is an integer. "-0" takes this path, becomes the
    // integer 0 and loses its sign, while "-0.0" goes to strtof and keeps it.
    if (text.find_first_of(".eE") == std::string::npos) {
        // The conversion functions set errno on overflow but do not clear it on success, so it is
        // reset before both calls.
        errno = 0;
        const long long n = std::strtoll(text.c_str(), nullptr, 10);
        if (errno == 0)
            return static_cast<float>(n);
        errno = 0;
        const unsigned long long u = std::strtoull(text.c_str(), nullptr, 10);
        // strtoull accepts a minus sign and wraps the value around without an error, so negative
        // texts are kept out here. For example "-9223372036854775809" overflows strtoll, would
        // come out of strtoull as a large positive number, and belongs to strtof.
        // "9223372036854775808" overflows strtoll as well but is a proper unsigned value.
        if (errno == 0 && text[0] != '-')
            return static_cast<float>(u);
    }
    return std::strtof(text.c_str(), nullptr);
}

// Every number text reads as the nearest float (through the quick reader of
// texts in the writer's shape and, where it gives up, the full one): short
// and long decimals, exponents, floats' midpoints, the ends of the float range
// and integers beyond 64 bits.
TEST(ModelJson, NumberTextsReadAsTheJsonParserReadsThem) {
    // Chosen for rounding. 16777217 lies midway between the floats 16777216 and 16777218 and goes
    // to the even one, 16777216; 16777219 goes up to 16777220. 1.0000000596046448 is slightly
    // above the midpoint after 1 and must round up, yet as a double it becomes the midpoint itself
    // and would then fall to 1. 3.40282356e38 still rounds down to the largest float. 7e-46 is
    // just under half the smallest denormal and becomes 0.
    std::vector<std::string> numbers = {"0.1",
                                        "-0.0",
                                        "-0",
                                        "0",
                                        "0e5",
                                        "16777217",
                                        "16777217.0",
                                        "16777219.0",
                                        "1.000000059604644775390625",
                                        "1.0000000596046448",
                                        "1.00000005960464477539062501",
                                        "3.4028235e38",
                                        "3.40282356e38",
                                        "1.17549435e-38",
                                        "1.1754942e-38",
                                        "1e-45",
                                        "7e-46",
                                        "1e-50",
                                        "123456789012345678901234567890",
                                        "-9223372036854775808",
                                        "9223372036854775808",
                                        "18446744073709551615",
                                        "0.30000001192092896",
                                        "1E+2",
                                        "2.5E-3",
                                        "0.0000000000000000000000000000000000000000001",
                                        "4.5e15",
                                        "8388608.5",
                                        "8388609.5"};
    std::mt19937 random(99u);
    for (int i = 0; i < 60000; ++i) {
        std::string t = random() % 3 == 0 ? "-" : "";
        // Number of digits before the point, 0 to 11; zero stands for a text that begins with a
        // single "0".
        const int whole = static_cast<int>(random() % 12);
        // The first digit is 1 to 9 because JSON does not allow leading zeros; the loop adds the
        // other whole - 1 digits.
        t += whole == 0 ? "0" : std::to_string(1 + random() % 9);
        for (int d = 1; d < whole; ++d)
            t += static_cast<char>('0' + random() % 10);
        // JSON wants at least one digit after a point, so a fraction of length 0 is either left
        // out or, after a bare "0", raised to one digit by std::max.
        if (const int fraction = static_cast<int>(random() % 22); fraction > 0 || whole == 0) {
            t += ".";
            for (int d = 0; d < std::max(fraction, 1); ++d)
                t += static_cast<char>('0' + random() % 10);
        }
        // Exponents run from -45 to 26. With at most 11 digits before the point the value stays
        // below 1e11 * 1e26 = 1e37, inside the float range, so none of these texts is refused; a
        // larger upper end could break that. The cast to int comes before the subtraction because
        // the random value is unsigned and would wrap.
        if (random() % 3 == 0)
            t += "e" + std::to_string(static_cast<int>(random() % 72) - 45);
        numbers.push_back(t);
    }
    // Decimals next to the midpoint between two floats, where rounding to a
    // double first and then to a float can go the wrong way.
    for (int i = 0; i < 20000; ++i) {
        // The patterns run from 0x00800000, the smallest normal float, to 0x7E7FFFFF. The next
        // float above is therefore still finite, and so is the midpoint.
        const float f = FromBits(0x00800000u + static_cast<uint32_t>(random() % 0x7E000000u));
        // Two neighbouring floats and their midpoint fit a double exactly, 25 significant bits
        // against 53, so mid is the true midpoint and not a rounded one.
        const double mid =
            (static_cast<double>(f) + static_cast<double>(std::nextafter(f, HUGE_VALF))) / 2;
        char text[40];
        // 14 to 18 significant digits: too few to spell most midpoints in full, so the text lands
        // slightly above or below and the direction of the rounding is decided by the last digits.
        std::snprintf(text, sizeof text, "%.*e", 13 + static_cast<int>(random() % 5), mid);
        numbers.push_back(text);
    }
    // Each in a text of its own: a number the quick reader leaves to the full
    // one takes the whole text with it.
    for (const std::string& number : numbers) {
        std::string error;
        // The keys stand in the writer's order, so that it is the spelling of the number and not
        // the layout around it that decides which reader handles the text.
        ModelPtr model = FromText("{\"meshes\":[{\"name\":\"m\",\"comment\":\"\",\"flags\":0,"
                                  "\"vertices\":[{\"position\":[" +
                                      number +
                                      ",0,0],\"boneIndex\":-1,\"boneIndices\":[-1,-1,-1],"
                                      "\"boneWeights\":[0,0,0]}],\"triangles\":[]}],\"bones\":[]}",
                                  &error);
        ASSERT_NE(model, nullptr) << number << ": " << error;
        float position[3];
        msVertex_GetVertex(msMesh_GetVertexAt(msModel_GetMeshAt(model.get(), 0), 0), position);
        // Compared as bits so that "-0.0" (0x80000000) and "-0" (0) are told apart.
        ASSERT_EQ(Bits(position[0]), Bits(ReferenceFloat(number))) << number;
    }
    std::string error;
    // A number beyond the floats is no JSON number of this model.
    for (const char* beyond : {"3.4028236e38", "-3.5e38", "1e39"}) {
        FromText("{\"meshes\":[{\"name\":\"m\",\"comment\":\"\",\"flags\":0,\"vertices\":[{"
                 "\"position\":[" +
                     std::string(beyond) +
                     ",0,0],\"boneIndex\":-1,\"boneIndices\":[-1,-1,-1],\"boneWeights\":[0,0,"
                     "0]}],\"triangles\":[]}],\"bones\":[]}",
                 &error);
        // rfind with position 0 looks at the start of the string alone, so this checks the prefix;
        // the rest of the message is left open.
        EXPECT_EQ(error.rfind("not valid JSON: ", 0), 0u) << error;
    }
}

// A text in the writer's key order, laid out as other JSON writers lay it out
// (spaces after separators, lines, tabs) and with every escape, reads as the
// same model as the same text in the full reader's hands (its keys turned
// around), texts cut as the setters cut them.
TEST(ModelJson, TextsInTheWritersOrderReadLikeAnyOtherOrder) {
    const std::string longName(40, 'n');
    const std::string longComment(1500, 'c');
    // Mixes white space, a negative zero as an integer, a number with an exponent and the word
    // "nan" in one record. The same record text goes into both versions below, so a difference
    // between the results can come only from how it was read.
    const std::string vertex = "{\"position\": [1, -2.5e0, \"nan\"],\n\t\"boneIndex\": -0, "
                               "\"boneIndices\": [1, 2, 3], \"boneWeights\": [100, 0, 0]}";
    const std::string triangle =
        "{\"vertices\": [0, 0, 0], \"normals\": [[0, 0, 1], [\"inf\", \"-inf\", 0.5], [0, 0, 1]],"
        "\r\n \"texCoords\": [[0, 0], [1E2, 0.1], [0, 0]], \"smoothingGroup\": 7}";
    const std::string names[] = {"\"" + longName + "\"", "\"\\u00e9\\u0000tail\"",
                                 "\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\\u007F\\u00FF\""};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string writersOrder =
            "{ \"meshes\" : [ {\"name\": " + name + ", \"comment\": \"" + longComment +
            "\", \"flags\": 2147483647, \"vertices\": [" + vertex + "], \"triangles\": [" +
            triangle + "]} ],\n \"bones\": [ ] }\n";
        // The keys of the model and of the mesh are reversed, while those inside the vertex and
        // the triangle stay as they were.
        const std::string turned = "{\"bones\":[],\"meshes\":[{\"triangles\":[" + triangle +
                                   "],\"vertices\":[" + vertex + "],\"flags\":2147483647," +
                                   "\"comment\":\"" + longComment + "\",\"name\":" + name + "}]}";
        std::string error;
        ModelPtr quick = FromText(writersOrder, &error);
        ASSERT_NE(quick, nullptr) << error;
        ModelPtr full = FromText(turned, &error);
        ASSERT_NE(full, nullptr) << error;
        // The models are compared through their written texts, which makes the NaN in the position
        // compare equal.
        EXPECT_EQ(JsonText(quick.get()), JsonText(full.get()));
        char text[64];
        msMesh_GetName(msModel_GetMeshAt(quick.get(), 0), text, sizeof text);
        EXPECT_EQ(std::strlen(text), name == names[0] ? 31u : name == names[1] ? 1u : 14u);
    }
}

// A valid one-mesh model with one vertex, one triangle and one bone; the cases
// below replace one part of it.
std::string Model(const std::string& vertex, const std::string& triangle,
                  const std::string& meshExtra = "", const std::string& bone = "") {
    // An empty argument selects the valid default. The parts are pasted in as raw text without a
    // check, so a caller can pass broken JSON or several records joined by a comma.
    const std::string v = vertex.empty()
                              ? "{\"position\":[0,0,0],\"boneIndex\":-1,\"boneIndices\":[-1,-1,-1],"
                                "\"boneWeights\":[0,0,0]}"
                              : vertex;
    const std::string t = triangle.empty()
                              ? "{\"vertices\":[0,0,0],\"normals\":[[0,0,1],[0,0,1],[0,0,1]],"
                                "\"texCoords\":[[0,0],[0,0],[0,0]],\"smoothingGroup\":0}"
                              : triangle;
    const std::string b = bone.empty()
                              ? "{\"name\":\"b\",\"comment\":\"\",\"flags\":0,\"position\":[0,0,0],"
                                "\"rotation\":[0,0,0]}"
                              : bone;
    // meshExtra goes right behind the flags and has to bring its own leading comma, as in
    // ",\"flag\":0".
    return "{\"meshes\":[{\"name\":\"m\",\"comment\":\"\",\"flags\":0" + meshExtra +
           ",\"vertices\":[" + v + "],\"triangles\":[" + t + "]}],\"bones\":[" + b + "]}";
}

// Builds a vertex record from raw JSON values, so that one of them can be of the wrong type,
// length or range while the others stay valid. boneIndices cannot be chosen.
std::string Vertex(const std::string& position, const std::string& boneIndex = "-1",
                   const std::string& weights = "[0,0,0]") {
    return "{\"position\":" + position + ",\"boneIndex\":" + boneIndex +
           ",\"boneIndices\":[-1,-1,-1],\"boneWeights\":" + weights + "}";
}

// Like Vertex, for a triangle. Empty normals select three valid ones, which lets a caller give
// texture coordinates without spelling out the normals before them.
std::string Triangle(const std::string& vertices, const std::string& normals = "",
                     const std::string& texCoords = "[[0,0],[0,0],[0,0]]") {
    return "{\"vertices\":" + vertices +
           ",\"normals\":" + (normals.empty() ? "[[0,0,1],[0,0,1],[0,0,1]]" : normals) +
           ",\"texCoords\":" + texCoords + ",\"smoothingGroup\":0}";
}

// One refused text. The message is searched for as a part of the error, so it need not repeat the
// ending; the next test compares whole messages instead.
struct BadCase {
    const char* name;
    std::string text;
    const char* message; // a part of the message
};

TEST(ModelJson, TextsThatAreNotAModelAreRefusedWithAClearMessage) {
    // The unchanged template has to be accepted first. If it were refused, the cases built from it
    // could fail for a reason other than the part they replace.
    const std::string valid = Model("", "");
    ASSERT_NE(FromText(valid), nullptr);
    // Most cases change one thing in a valid text, so the path in the message, such as
    // meshes[0].vertices[0].boneWeights[1], is fully determined. The integer limits are probed one
    // step outside: 2147483648 and -2147483649 for 32 bits, 65536 and -1 for a vertex index.
    // 18446744073709551615 is there because it would turn into -1 if it were simply narrowed to an
    // int. "NaN" is refused since the words for special floats are lower case.
    const BadCase cases[] = {
        {"empty", "", "not valid JSON"},
        {"truncated", valid.substr(0, valid.size() / 2), "not valid JSON"},
        {"trailing garbage", valid + "x", "not valid JSON"},
        {"not utf-8", "{\"meshes\":[],\"bones\":[],\"x\":\"\xFF\"}", "not valid JSON"},
        {"array at top", "[]", "model: expected an object"},
        {"missing bones", "{\"meshes\":[]}", "model: missing key \"bones\""},
        {"unknown key", "{\"meshes\":[],\"bones\":[],\"extra\":1}", "model: unknown key \"extra\""},
        {"meshes not an array", "{\"meshes\":{},\"bones\":[]}", "meshes: expected an array"},
        {"mesh not an object", "{\"meshes\":[1],\"bones\":[]}", "meshes[0]: expected an object"},
        {"mesh missing key",
         "{\"meshes\":[{\"name\":\"m\",\"comment\":\"\",\"flags\":0,\"vertices\":[]}],"
         "\"bones\":[]}",
         "meshes[0]: missing key \"triangles\""},
        {"misspelt mesh key", Model("", "", ",\"flag\":0"), "meshes[0]: unknown key \"flag\""},
        {"name a number",
         "{\"meshes\":[{\"name\":5,\"comment\":\"\",\"flags\":0,\"vertices\":[],"
         "\"triangles\":[]}],\"bones\":[]}",
         "meshes[0].name: expected a string"},
        {"name beyond single-byte",
         "{\"meshes\":[{\"name\":\"\\u0100\",\"comment\":\"\",\"flags\":0,\"vertices\":[],"
         "\"triangles\":[]}],\"bones\":[]}",
         "meshes[0].name: character above U+00FF"},
        {"flags a float",
         "{\"meshes\":[{\"name\":\"\",\"comment\":\"\",\"flags\":1.5,\"vertices\":[],"
         "\"triangles\":[]}],\"bones\":[]}",
         "meshes[0].flags: expected an integer"},
        {"flags above 32 bits",
         "{\"meshes\":[{\"name\":\"\",\"comment\":\"\",\"flags\":2147483648,\"vertices\":[],"
         "\"triangles\":[]}],\"bones\":[]}",
         "meshes[0].flags: expected an integer from -2147483648 to 2147483647"},
        {"position too short", Model(Vertex("[0,0]"), ""),
         "meshes[0].vertices[0].position: expected an array of 3 numbers"},
        {"position too long", Model(Vertex("[0,0,0,0]"), ""),
         "meshes[0].vertices[0].position: expected an array of 3 numbers"},
        {"position of strings", Model(Vertex("[0,\"1\",0]"), ""),
         "meshes[0].vertices[0].position: expected an array of 3 numbers"},
        {"position a null", Model(Vertex("[0,null,0]"), ""),
         "meshes[0].vertices[0].position: expected an array of 3 numbers"},
        {"bone index below 32 bits", Model(Vertex("[0,0,0]", "-2147483649"), ""),
         "meshes[0].vertices[0].boneIndex: expected an integer"},
        {"bone index true", Model(Vertex("[0,0,0]", "true"), ""),
         "meshes[0].vertices[0].boneIndex: expected an integer"},
        {"weight huge", Model(Vertex("[0,0,0]", "0", "[0,18446744073709551615,0]"), ""),
         "meshes[0].vertices[0].boneWeights[1]: expected an integer"},
        {"weights too few", Model(Vertex("[0,0,0]", "0", "[0,0]"), ""),
         "meshes[0].vertices[0].boneWeights: expected an array of 3 integers"},
        {"vertex index negative", Model("", Triangle("[0,-1,0]")),
         "meshes[0].triangles[0].vertices[1]: expected a vertex index from 0 to 65535"},
        {"vertex index too big", Model("", Triangle("[0,0,65536]")),
         "meshes[0].triangles[0].vertices[2]: expected a vertex index from 0 to 65535"},
        {"vertex index a float", Model("", Triangle("[0,0.5,0]")),
         "meshes[0].triangles[0].vertices[1]: expected a vertex index"},
        {"two normals", Model("", Triangle("[0,0,0]", "[[0,0,1],[0,0,1]]")),
         "meshes[0].triangles[0].normals: expected an array of 3 normals"},
        {"normal too short", Model("", Triangle("[0,0,0]", "[[0,0,1],[0,0],[0,0,1]]")),
         "meshes[0].triangles[0].normals[1]: expected an array of 3 numbers"},
        {"texture coordinate of three", Model("", Triangle("[0,0,0]", "", "[[0,0],[0,0],[0,0,0]]")),
         "meshes[0].triangles[0].texCoords[2]: expected an array of 2 numbers"},
        {"unknown float word", Model(Vertex("[0,\"NaN\",0]"), ""),
         "(\"nan\", \"inf\" and \"-inf\" allowed)"},
        {"bone rotation missing",
         Model("", "", "",
               "{\"name\":\"b\",\"comment\":\"\",\"flags\":0,"
               "\"position\":[0,0,0]}"),
         "bones[0]: missing key \"rotation\""},
        {"bone comment an array",
         Model("", "", "",
               "{\"name\":\"b\",\"comment\":[],\"flags\":0,\"position\":[0,0,0],"
               "\"rotation\":[0,0,0]}"),
         "bones[0].comment: expected a string"},
    };
    // Taken after the valid model above has been destroyed, which happens at the end of its ASSERT
    // statement. The count after the loop must then be the same, also for texts that fail after
    // some records were read.
    const int liveBefore = msHost_LiveModelCount();
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        ModelPtr model = FromText(c.text, &error);
        EXPECT_EQ(model, nullptr);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    // Nothing was left behind by a failed read.
    EXPECT_EQ(msHost_LiveModelCount(), liveBefore);
}

// Where a text has several faults, the message names the one a reader that
// checks the whole tree first meets: not JSON at all before any model fault;
// in a record, a missing key, then an unknown key, then the values' faults in
// the format's key order (not the text's); in a fixed-length array its length
// before its items; in a list the first bad item.
TEST(ModelJson, OfSeveralFaultsTheOneNamedIsFixedByTheFormatNotByTheTextOrder) {
    // The same text as the default bone of Model, needed here because the case with two bones has
    // to write the first one out.
    const std::string bone =
        "{\"name\":\"b\",\"comment\":\"\",\"flags\":0,\"position\":[0,0,0],\"rotation\":[0,0,0]}";
    // Whole messages are needed to tell neighbouring faults apart. A position of the wrong length
    // gives "expected an array of 3 numbers" and stops there, while a bad item in an array of the
    // right length adds the words allowed for special floats. So [0,"x"] is a length fault and
    // [0,[1],0] an item fault. The deeply nested position is an array with one item and hence a
    // length fault too.
    const struct {
        const char* name;
        std::string text;
        std::string message; // the whole message
    } cases[] = {
        {"a model fault, then text that is not JSON", "{\"meshes\":5,\"bones\":[]} x",
         "not valid JSON: "},
        {"a misspelt key: missing before unknown",
         "{\"meshes\":[{\"name\":\"m\",\"comment\":\"\",\"flag\":0,\"vertices\":[],"
         "\"triangles\":[]}],\"bones\":[]}",
         "meshes[0]: missing key \"flags\""},
        {"an unknown key after a bad value",
         "{\"meshes\":[{\"name\":5,\"comment\":\"\",\"flags\":0,\"vertices\":[],\"triangles\":[],"
         "\"zz\":1}],\"bones\":[]}",
         "meshes[0]: unknown key \"zz\""},
        {"an empty unknown key", "{\"meshes\":[],\"bones\":[],\"\":1}", "model: unknown key \"\""},
        {"bad flags written before a bad name",
         "{\"meshes\":[{\"flags\":1.5,\"name\":5,\"comment\":\"\",\"vertices\":[],\"triangles\":[]}"
         "],"
         "\"bones\":[]}",
         "meshes[0].name: expected a string"},
        {"bad bones written before bad meshes", "{\"bones\":[1],\"meshes\":[1]}",
         "meshes[0]: expected an object with the keys \"name\", \"comment\", \"flags\", "
         "\"vertices\", \"triangles\""},
        {"a short array with a bad item", Model(Vertex("[0,\"x\"]"), ""),
         "meshes[0].vertices[0].position: expected an array of 3 numbers"},
        {"an array where a number goes", Model(Vertex("[0,[1],0]"), ""),
         "meshes[0].vertices[0].position: expected an array of 3 numbers (\"nan\", \"inf\" and "
         "\"-inf\" allowed)"},
        {"an object where an integer goes", Model(Vertex("[0,0,0]", "0", "[0,{},0]"), ""),
         "meshes[0].vertices[0].boneWeights[1]: expected an integer from -2147483648 to "
         "2147483647"},
        {"a long normals array with a bad normal",
         Model("", Triangle("[0,0,0]", "[[0,0,1],[0],[0,0,1],[0,0,1]]")),
         "meshes[0].triangles[0].normals: expected an array of 3 normals"},
        {"two bad vertices", Model(Vertex("[0]") + "," + Vertex("[1]"), ""),
         "meshes[0].vertices[0].position: expected an array of 3 numbers"},
        {"a bad second bone", Model("", "", "", bone + ",{\"name\":\"c\"}"),
         "bones[1]: missing key \"comment\""},
        {"deep nesting where a number goes",
         Model(Vertex("[" + std::string(100000, '[') + std::string(100000, ']') + "]"), ""),
         "meshes[0].vertices[0].position: expected an array of 3 numbers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_EQ(FromText(c.text, &error), nullptr);
        // The part after this prefix is not fixed by the test, so these cases compare the
        // beginning and the others the full text.
        if (c.message == "not valid JSON: ")
            EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
        else
            EXPECT_EQ(error, c.message);
    }
}

// Keys may come in any order, and a key given twice counts with its last
// value: a list given again starts empty, and a fault of the first value is
// forgotten.
TEST(ModelJson, KeysInAnyOrderAndAKeyGivenTwiceCountsWithItsLastValue) {
    const std::string vertex = Vertex("[1,2,3]");
    const std::string triangle = Triangle("[0,0,0]");
    // The reference in the writer's order, which the two other spellings have to match.
    const std::string canonical = Model(vertex, triangle);
    ModelPtr expected = FromText(canonical);
    ASSERT_NE(expected, nullptr);
    const std::string bone =
        "{\"name\":\"b\",\"comment\":\"\",\"flags\":0,\"position\":[0,0,0],\"rotation\":[0,0,0]}";
    // The order of the keys is turned around in the model, the mesh, the vertex and the bone; the
    // triangle keeps its order.
    const std::string reordered =
        "{\"bones\":[{\"rotation\":[0,0,0],\"position\":[0,0,0],\"flags\":0,\"comment\":\"\","
        "\"name\":\"b\"}],\"meshes\":[{\"triangles\":[" +
        triangle +
        "],\"vertices\":[{\"boneWeights\":[0,0,0],\"boneIndices\":[-1,-1,-1],\"boneIndex\":-1,"
        "\"position\":[1,2,3]}],\"flags\":0,\"comment\":\"\",\"name\":\"m\"}]}";
    // The name is given as 7, then "x", then "m", and the first value alone would be refused as no
    // string. The first vertex list holds two good records and a 5; the second holds one record.
    // The result must be one vertex and the name "m": lists that were joined would give three
    // vertices, and a remembered fault would refuse the text.
    const std::string twice =
        "{\"meshes\":[{\"name\":7,\"comment\":\"\",\"flags\":0,\"vertices\":[" + vertex + "," +
        vertex + ",5],\"triangles\":[" + triangle + "],\"name\":\"x\",\"vertices\":[" + vertex +
        "],\"name\":\"m\"}],\"bones\":[" + bone + "]}";
    for (const std::string& text : {reordered, twice}) {
        std::string error;
        ModelPtr model = FromText(text, &error);
        ASSERT_NE(model, nullptr) << error;
        // Written texts have a fixed key order, so equal models give equal texts whatever order
        // they were read in.
        EXPECT_EQ(JsonText(model.get()), JsonText(expected.get()));
    }
}

// The compact layout has no white space; the layout of one record a line puts
// each mesh head, vertex, triangle and bone on a line of its own. Both read
// back to the same model.
TEST(ModelJson, TheTwoLayoutsHoldTheSameModel) {
    ModelPtr model(msHost_CreateModel());
    msMesh* mesh = msModel_GetMeshAt(model.get(), msModel_AddMesh(model.get()));
    msMesh_SetName(mesh, "m");
    // This vertex, and the triangle and the bone below, keep the values they are created with, so
    // the expected texts also pin those defaults: zeros, and -1 for the bone indices.
    msMesh_AddVertex(mesh);
    const float position[3] = {-0.0f, 1.0f, 1e-40f};
    msVertex_SetVertex(msMesh_GetVertexAt(mesh, msMesh_AddVertex(mesh)), position);
    msMesh_AddTriangle(mesh);
    msBone_SetName(msModel_GetBoneAt(model.get(), msModel_AddBone(model.get())), "b\x01");
    const std::string vertex = "{\"position\":[0.0,0.0,0.0],\"boneIndex\":-1,\"boneIndices\":[-1,"
                               "-1,-1],\"boneWeights\":[0,0,0]}";
    // Floats are written with a point or an exponent even when they are whole. This matters most
    // for -0.0: written as "-0" it would be read as an integer and lose its sign.
    const std::string moved = "{\"position\":[-0.0,1.0,1e-40],\"boneIndex\":-1,\"boneIndices\":[-1,"
                              "-1,-1],\"boneWeights\":[0,0,0]}";
    const std::string triangle = "{\"vertices\":[0,0,0],\"normals\":[[0.0,0.0,0.0],[0.0,0.0,0.0],"
                                 "[0.0,0.0,0.0]],\"texCoords\":[[0.0,0.0],[0.0,0.0],[0.0,0.0]],"
                                 "\"smoothingGroup\":0}";
    const std::string boneText = "{\"name\":\"b\\u0001\",\"comment\":\"\",\"flags\":0,\"position\":"
                                 "[0.0,0.0,0.0],\"rotation\":[0.0,0.0,0.0]}";
    // Shared by both layouts, which differ in the white space around the records and not inside
    // them.
    const std::string head = "{\"name\":\"m\",\"comment\":\"\",\"flags\":0,\"vertices\":[";
    // The newline at the very end is part of the compact text too; between the tokens there is no
    // white space.
    EXPECT_EQ(JsonText(model.get(), JsonLayout::kCompact),
              "{\"meshes\":[" + head + vertex + "," + moved + "],\"triangles\":[" + triangle +
                  "]}],\"bones\":[" + boneText + "]}\n");
    // Mesh heads and bones are indented by one space, vertices and triangles by two, and the
    // closing brackets stay on the line of the last record.
    EXPECT_EQ(JsonText(model.get(), JsonLayout::kRecordLines),
              "{\"meshes\":[\n " + head + "\n  " + vertex + ",\n  " + moved +
                  "],\"triangles\":[\n  " + triangle + "]}],\n\"bones\":[\n " + boneText + "]}\n");
    for (const JsonLayout layout : {JsonLayout::kCompact, JsonLayout::kRecordLines}) {
        ModelPtr back = FromText(JsonText(model.get(), layout));
        ASSERT_NE(back, nullptr);
        // Both sides are written compactly, so the layout that was read must leave no trace in the
        // model.
        EXPECT_EQ(JsonText(back.get()), JsonText(model.get()));
    }
}

// Covers the ends of the interface: nesting far beyond a real model, a missing text, a missing
// model and buffers that are too small or absent.
TEST(ModelJson, DeepNestingAndNullArgumentsDoNotCrash) {
    // Valid JSON, but an array where the model object is expected. The depth of 200000 would
    // exhaust the stack of a reader that calls itself once per level, so the refusal has to come
    // without such recursion.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    std::string error;
    EXPECT_EQ(FromText(deep, &error), nullptr);
    EXPECT_NE(error.find("expected an object"), std::string::npos) << error;

    // A default string_view has a null data pointer and length zero; it is refused like other text
    // that is no model.
    EXPECT_FALSE(gmdc_host::ReadModelJsonText(std::string_view()).ok());
    char small[4] = "xyz";
    // Without a model the length returned is 0 and the buffer keeps its content, as the next check
    // shows.
    EXPECT_EQ(msHost_ModelJsonText(nullptr, small, 4), 0);
    EXPECT_STREQ(small, "xyz");
    EXPECT_FALSE(gmdc_host::ModelJsonText(nullptr).ok());
    const gmdc_host::Status none = gmdc_host::WriteModelJson(nullptr, "/tmp/x");
    EXPECT_FALSE(none.ok());
    EXPECT_EQ(none.message(), "no model");

    // The text is cut to the buffer but its full length is returned.
    ModelPtr model(msHost_CreateModel());
    // A null buffer with size 0 asks for the length alone, which a caller can use to allocate the
    // buffer for a second call.
    const int n = msHost_ModelJsonText(model.get(), nullptr, 0);
    ASSERT_GT(n, 10);
    char head[6] = "#####";
    // Size 5 leaves room for four characters and the terminating NUL, hence {"me. The array has
    // one byte more than it admits to.
    EXPECT_EQ(msHost_ModelJsonText(model.get(), head, 5), n);
    EXPECT_STREQ(head, "{\"me");
    char untouched[2] = "#";
    // With size 0 not even the terminating NUL may be written.
    EXPECT_EQ(msHost_ModelJsonText(model.get(), untouched, 0), n);
    EXPECT_STREQ(untouched, "#");
}

// Damages a valid text at random places and asks for one of two outcomes: a model that can be
// written and read again, or a refusal with a message. Some damaged texts remain valid, for
// instance when one digit replaces another, so acceptance is not a failure in itself.
TEST(ModelJson, MutatedModelTextsNeverCrashOrLeak) {
    ModelPtr model = FullModel();
    const std::string text = JsonText(model.get());
    // Mostly characters that mean something in JSON, so that an edit is likely to hit the
    // structure and not just the content of a name. The picks below use sizeof - 1 to leave out
    // the terminating NUL.
    const char replacements[] = "{}[]\",:0-9.eE\\u n";
    std::mt19937 random(7u);
    // Counted while the source model is alive; it is still alive at the second count, so the two
    // numbers have to agree.
    const int liveBefore = msHost_LiveModelCount();
    int accepted = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string mutated = text;
        const int edits = 1 + static_cast<int>(random() % 3);
        for (int e = 0; e < edits; ++e) {
            const size_t at = random() % mutated.size();
            switch (random() % 3) {
            case 0:
                mutated[at] = replacements[random() % (sizeof replacements - 1)];
                break;
            case 1:
                // An erase that runs past the end of the string simply stops there; at is below
                // the size, as erase requires.
                mutated.erase(at, 1 + random() % 8);
                break;
            default:
                mutated.resize(at);
                break;
            }
            // Cutting at 0 or erasing the rest can leave nothing, and the next edit would then
            // compute a remainder by zero.
            if (mutated.empty())
                break;
        }
        std::string error;
        ModelPtr back = FromText(mutated, &error);
        if (back) {
            ++accepted;
            // Whatever was accepted is a model that writes and reads again.
            EXPECT_NE(FromText(JsonText(back.get())), nullptr);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
    // At least one text must have been refused, otherwise the edits would not be exercising the
    // refusals.
    EXPECT_LT(accepted, 3000);
    EXPECT_EQ(msHost_LiveModelCount(), liveBefore);
}

// A model of several meshes whose vertex and triangle lists are long enough
// to be cut anywhere: floats of every kind (-0, denormals, the limits, NaN
// and the infinities), names that look like records, an empty list between
// two full ones.
ModelPtr ListsModel() {
    // Built from a fixed seed, so the text and with it the places where the ranges are cut are the
    // same on every run.
    ModelPtr model(msHost_CreateModel());
    std::mt19937 random(5u);
    const float special[] = {-0.0f,
                             1e-45f,
                             -1.17549435e-38f,
                             3.40282347e38f,
                             -3.40282347e38f,
                             std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity()};
    const auto value = [&] {
        // About one value in four comes from the list, whose eight entries match the % 8; keep the
        // two in step.
        return random() % 4 == 0 ? special[random() % 8]
                                 : FromBits(static_cast<uint32_t>(random()) & 0xBFFFFFFFu);
    };
    // The names contain the openings of records, which a search for a place to start reading could
    // mistake for real ones. In the text their quotes are escaped.
    const char* names[] = {"{\"position\":", "],\"triangles\":[{\"vertices\":", "plain"};
    for (int m = 0; m < 3; ++m) {
        msMesh* mesh = msModel_GetMeshAt(model.get(), msModel_AddMesh(model.get()));
        msMesh_SetName(mesh, names[m]);
        msMesh_SetComment(mesh, "{\"vertices\":[0,0,0]}");
        // The middle mesh has no vertices but still gets triangles, so an empty list stands right
        // before a full one.
        const int vertices = m == 1 ? 0 : 40;
        for (int v = 0; v < vertices; ++v) {
            msVertex* vertex = msMesh_GetVertexAt(mesh, msMesh_AddVertex(mesh));
            // The calls inside the braces are evaluated from left to right, which keeps the random
            // values in the same order with any compiler.
            const float position[3] = {value(), value(), value()};
            msVertex_SetVertex(vertex, position);
            // From -1 to 3. The value is made an int before the subtraction, because the unsigned
            // random number would wrap around at 0.
            msVertex_SetBoneIndex(vertex, static_cast<int>(random() % 5) - 1);
            msVertexEx* ex = msMesh_GetVertexExAt(mesh, v);
            for (int slot = 0; slot < 3; ++slot)
                msVertexEx_SetBoneWeights(ex, slot, static_cast<int>(random() % 201) - 100);
        }
        for (int t = 0; t < 30; ++t) {
            msTriangle* triangle = msMesh_GetTriangleAt(mesh, msMesh_AddTriangle(mesh));
            // Indices are drawn from the full 16-bit range without regard to the vertex count, and
            // give the numbers in the text different lengths.
            const unsigned short indices[3] = {static_cast<unsigned short>(random() % 65536),
                                               static_cast<unsigned short>(t), 0};
            msTriangle_SetVertexIndices(triangle, indices);
            // The conversion to int yields negative groups as well as positive ones.
            msTriangle_SetSmoothingGroup(triangle, static_cast<int>(random()));
            msTriangleEx* ex = msMesh_GetTriangleExAt(mesh, t);
            for (int corner = 0; corner < 3; ++corner) {
                const float normal[3] = {value(), value(), value()};
                const float uv[2] = {value(), value()};
                msTriangleEx_SetNormal(ex, corner, normal);
                msTriangleEx_SetTexCoord(ex, corner, uv);
            }
        }
    }
    msBone_SetName(msModel_GetBoneAt(model.get(), msModel_AddBone(model.get())), "{\"vertices\":");
    return model;
}

// The model (as its compact text) or the message a read gives.
std::string Outcome(const Result<OwnedModel>& read) {
    // Puts both outcomes into one string, so that a single comparison checks model or message. The
    // two cannot be confused, since the text of a model begins with "{"; the counting of refused
    // texts below depends on the "failure: " prefix.
    return read.ok() ? JsonText(read.value().get()) : "failure: " + read.message();
}

// Large texts are read ahead in ranges on several threads: wherever the
// ranges are cut (inside a number, between a record's "," and the next "{",
// at a list's "]", inside a name that looks like a record), and on however
// many threads, the model is the one the serial pass reads, bit for bit.
TEST(ModelJson, ReadingAheadInRangesGivesTheSameModelWhereverTheRangesAreCut) {
    ModelPtr model = ListsModel();
    const std::string compact = JsonText(model.get());
    std::string spaced = JsonText(model.get(), JsonLayout::kRecordLines);
    // Records in another spelling are not read ahead but read all the same.
    const std::string vertexKey = "{\"position\":";
    // Respells the vertices in the second half of the text and leaves the first half alone, so one
    // text holds records of both kinds and the reading has to switch between them.
    for (size_t at = spaced.find(vertexKey, spaced.size() / 2); at != std::string::npos;
         at = spaced.find(vertexKey, at + 3))
        spaced.replace(at, vertexKey.size(), "{ \"position\" :");
    for (const std::string& text :
         {compact, JsonText(model.get(), JsonLayout::kRecordLines), spaced}) {
        const std::string serial = Outcome(gmdc_host::ReadModelJsonText(text));
        // The serial result is itself checked against the source model. Without this, a fault
        // shared by both ways of reading would go unnoticed.
        ASSERT_EQ(serial, compact);
        // Sizes 1 to 40 are tried one by one, which is shorter than a record and moves the cuts
        // through it byte by byte; from there on the step is 37, up to 373. One thread is included
        // to separate faults of the cutting from faults of the threads.
        for (size_t range = 1; range <= 400; range += range < 40 ? 1 : 37)
            for (const unsigned threads : {1u, 3u, 8u})
                ASSERT_EQ(Outcome(gmdc_host::ReadModelJsonTextInRanges(text, range, threads)),
                          serial)
                    << "ranges of " << range << " bytes on " << threads << " threads";
    }
}

// A text that is not in the writer's shape, or not a model at all, gets the
// message it gets without ranges, whatever the fault and wherever it sits: in
// a record read ahead, in the record that a range ends in, in the list's end.
TEST(ModelJson, ReadingAheadInRangesGivesTheSameMessageForEveryFault) {
    ModelPtr model = ListsModel();
    const std::string text = JsonText(model.get());
    const char replacements[] = "{}[]\",:0-9.eE\\u n";
    std::mt19937 random(11u);
    // Counts the texts that the serial read refuses, to show at the end that messages and not just
    // models were compared.
    int refused = 0;
    for (int i = 0; i < 600; ++i) {
        std::string mutated = text;
        const size_t at = random() % mutated.size();
        // One edit per text, so the place reported in a failure is the cause. Inserting a
        // character is tried here as well, which shifts the rest of the text against the cuts.
        switch (random() % 4) {
        case 0:
            mutated[at] = replacements[random() % (sizeof replacements - 1)];
            break;
        case 1:
            mutated.erase(at, 1 + random() % 4);
            break;
        case 2:
            mutated.insert(at, 1, replacements[random() % (sizeof replacements - 1)]);
            break;
        default:
            mutated.resize(at);
            break;
        }
        const std::string serial = Outcome(gmdc_host::ReadModelJsonText(mutated));
        refused += serial.rfind("failure: ", 0) == 0 ? 1 : 0;
        // A range of 1 to 300 bytes, chosen anew for each text, so that the fault falls at varying
        // distances from a cut.
        const size_t range = 1 + random() % 300;
        ASSERT_EQ(Outcome(gmdc_host::ReadModelJsonTextInRanges(mutated, range, 4)), serial)
            << "ranges of " << range << " bytes, text changed at " << at;
    }
    // More than a third of the texts have to be refused, which keeps the comparison of messages
    // meaningful if the source text or the edits are changed.
    EXPECT_GT(refused, 200);
}

// Gives a test a new folder under /tmp and removes it with its content afterwards, so files of one
// run cannot be seen by another.
class ModelJsonFile : public testing::Test {
  protected:
    void SetUp() override {
        // An array and not a pointer to a literal, because mkdtemp replaces the six X in place
        // with the characters of the new name.
        char pattern[] = "/tmp/gmdc-host-json-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    // Runs also when an ASSERT has ended the test early, so the files go in that case too. The
    // quotes suffice as the path is the fixed prefix plus the characters chosen by mkdtemp.
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    // Path of the folder without a slash at the end; the tests add it before the file name.
    std::string dir_;
};

// Sends a model through a file in both layouts, then checks that errors begin with the path
// concerned: a file that is missing, a folder in place of a file, a file with a fault in its JSON
// and a path that cannot be created.
TEST_F(ModelJsonFile, WritesAndReadsFilesAndNamesTheFileInErrors) {
    ModelPtr model = FullModel();
    const std::string path = dir_ + "/model.json";
    for (const JsonLayout layout : {JsonLayout::kCompact, JsonLayout::kRecordLines}) {
        const gmdc_host::Status written = gmdc_host::WriteModelJson(model.get(), path, layout);
        ASSERT_TRUE(written.ok()) << written.message();
        const Result<OwnedModel> back = gmdc_host::ReadModelJson(path);
        ASSERT_TRUE(back.ok()) << back.message();
        EXPECT_EQ(JsonText(back.value().get(), layout), JsonText(model.get(), layout));
        std::ifstream file(path, std::ios::binary);
        // Reads the raw bytes without skipping white space, which the >> operator would do; the
        // empty braces make the end iterator. The file must hold the same bytes as the text made
        // in memory, the final newline included.
        const std::string bytes((std::istreambuf_iterator<char>(file)), {});
        EXPECT_EQ(bytes, JsonText(model.get(), layout));
    }

    const std::string missing = dir_ + "/missing.json";
    Result<OwnedModel> read = gmdc_host::ReadModelJson(missing);
    EXPECT_FALSE(read.ok());
    EXPECT_EQ(read.message(), missing + ": cannot be opened");

    read = gmdc_host::ReadModelJson(dir_);
    EXPECT_FALSE(read.ok());
    // Whether a folder fails when it is opened or when it is read is left open; the message just
    // has to name it.
    EXPECT_NE(read.message().find(dir_), std::string::npos) << read.message();

    const std::string bad = dir_ + "/bad.json";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read below.
    std::ofstream(bad) << "{\"meshes\":[],\"bones\":7}";
    read = gmdc_host::ReadModelJson(bad);
    EXPECT_FALSE(read.ok());
    // The path is put in front of the message that the same text gives when it is read from
    // memory.
    EXPECT_EQ(read.message(), bad + ": bones: expected an array of bones");

    // The parent folders do not exist, so the file cannot be created; the writer is expected to
    // report that and not to make the folders.
    const std::string unwritable = dir_ + "/no/such/folder.json";
    const gmdc_host::Status refused = gmdc_host::WriteModelJson(model.get(), unwritable);
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.message(), unwritable + ": cannot be created");
}

} // namespace
