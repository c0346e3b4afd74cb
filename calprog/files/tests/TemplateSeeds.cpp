// Writes the seed corpus of the template_reader fuzz target into the folder named on the
// command line. A seed's first byte chooses the header that goes before the rest (0 v1.00,
// 1 v1.01, 2 v1.02); a versioned seed then gives the ECU type and version. The fuzz target
// installs the demo definition as QYR15M4S V2.00 and reads on a later version, V2.10.
#include "calprog/files/tests/TemplateWriter.h"

#include <cstdio>
#include <limits>
#include <map>
#include <string>

namespace tf = templatefiles;

namespace {

// Cuts the 13 identity bytes, 8 of type and 5 of version, out of a full 45-byte header. The header
// text is in the 32 bytes dropped, so the result serves v1.01 and v1.02 seeds alike.
tf::Bytes Identity(const char* type, const char* version)
{
    tf::Bytes b = tf::VersionedHeader("v1.01", type, version);
    return tf::Bytes(b.begin() + 32, b.end());
}

// For v1.00 seeds identity is empty and the records follow the form byte directly.
tf::Bytes Seed(uint8_t form, const tf::Bytes& identity, const std::vector<tf::Record>& records)
{
    tf::Bytes out{form};
    out.insert(out.end(), identity.begin(), identity.end());
    return tf::File(out, records);
}

std::vector<tf::Record> EveryKind()
{
    tf::Record dash{'D'};
    dash.text = "C:\\Dash\\Road.dsh";
    // The edges go left, right, top, bottom, so 400 and 150 are left and top, 0.9 and 0.8 right
    // and bottom.
    tf::Record group{'b', 0, 400.0f, 0.9f, 150.0f, 0.8f, 1};
    group.text = "Software\\QYR\\QyrPro\\Menus\\Fuel";
    tf::Record row{'E', 5};
    // An E record stores limits where the others store edges; the first and last stay 0, giving 0,
    // 2, 10, 0.
    row.limits[1] = 2;
    row.limits[2] = 10;
    return {{'P'},
            row,
            {'E', 0},
            {'L'},
            {'R', 0},
            {'R', 3},
            {'O', -1},
            {'S'},
            {'N'},
            {'V'},
            {'T', 2, 0.0f, 0.5f, 0.0f, 0.5f, 0, 1},
            {'C', 6},
            dash,
            {'M', 2, 0.1f, 0.6f, 0.2f, 0.7f, 2, 12},
            {'G', 4},
            {'I', 3},
            {'X', 1},
            {'Y', 2},
            {'Z', 0},
            {'A'},
            {'a', 3},
            group};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: calprog_template_seeds FOLDER\n");
        return 2;
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    tf::Record huge{'b'};
    huge.text = "Key";
    // Makes the writer store length instead of the text's own 3, so the record claims 2147483647
    // bytes and brings three.
    huge.lengthGiven = true;
    huge.length = 0x7FFFFFFF;
    tf::Record negative = huge;
    negative.length = -1;
    const tf::Bytes installed = Identity("QYR15M4S", "V2.00");
    tf::Bytes cut = Seed(0, {}, EveryKind());
    // The last record's key path has 30 bytes, so this leaves a stored length of 30 with 10 bytes
    // behind it. That holds only while the b record stays last in EveryKind.
    cut.resize(cut.size() - 20);

    // A map drops a repeated name silently, so each new seed needs a name of its own.
    const std::map<std::string, tf::Bytes> seeds = {
        {"v100_every_kind", Seed(0, {}, EveryKind())},
        {"v100_header_only", Seed(0, {}, {})},
        {"v100_cut_short", cut},
        {"v100_key_path_huge", Seed(0, {}, {{'S'}, huge})},
        {"v100_key_path_negative", Seed(0, {}, {{'N'}, negative})},
        {"v100_not_finite", Seed(0, {}, {{'M', 0, nan}, {'G', 0, 0.1f, inf}, {'I', 0, -inf}})},
        {"v101_current", Seed(1, Identity("QYR15M4S", "V2.10"), EveryKind())},
        {"v101_installed", Seed(1, installed, EveryKind())},
        {"v101_installed_unknown_kind", Seed(1, installed, {{'M', 2}, {'?', 9}, {'T', 2}})},
        {"v102_not_installed", Seed(2, Identity("QYR15M4S", "V9.99"), EveryKind())},
        {"v102_unsafe_type", Seed(2, Identity("..\\..\\X", "V2.00"), {{'M', 1}})},
        {"v101_identity_cut_short", tf::Bytes{1, 'M', '4', '-'}},
    };
    for (const auto& [name, bytes] : seeds) {
        if (!tf::Write(std::string(argv[1]) + "/" + name, bytes)) {
            std::fprintf(stderr, "cannot write %s\n", name.c_str());
            return 1;
        }
    }
    return 0;
}
