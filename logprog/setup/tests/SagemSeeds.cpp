// Writes the seeds of the sagem_parameter_file and cst_file fuzz targets into the two folders
// named by its arguments:
//   logprog_sagem_seeds fuzz/corpus/sagem_parameter_file fuzz/corpus/cst_file
#include "logprog/setup/SagemSetup.h"
#include "tools/samples/SagemSample.h"

#include <cstdio>
#include <filesystem>
#include <string>

using namespace qyr::samples;
using namespace qyr::logsetup;

// Fills the first folder with parameter files, each made from a fresh sample, and the second with
// CAN setups that share one parsed parameter list. Every seed is attempted even after a failure,
// and the exit code is 1 if one could not be written.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: logprog_sagem_seeds <parameter folder> <cst folder>\n");
        return 2;
    }
    const std::filesystem::path params = argv[1], cst = argv[2];
    std::filesystem::create_directories(params);
    std::filesystem::create_directories(cst);
    bool ok = true;
    const auto write = [&](const char* name, const SagemFileDescription& d) {
        ok = WriteSagemParameterFile((params / name).string(), d) && ok;
    };
    write("sample", SampleSagemParameters());
    SagemFileDescription open = SampleSagemParameters();
    open.finalLineEnd = false;
    write("no_final_line_end", open);
    SagemFileDescription lower = SampleSagemParameters();
    lower.lines[6].address = "10c012";
    write("lower_case_address", lower);
    SagemFileDescription odd = SampleSagemParameters();
    odd.lines[0].multiplier = "0";
    odd.lines[1].bit = "300";
    odd.lines[2].type = "float";
    odd.lines[3].function = "x";
    odd.lines[4].offset = "1e308";
    odd.trailingEmptyLines = 2;
    write("odd_fields", odd);
    write("many", ManySagemParameters(80));

    // CAN setups over the sample list: empty, every slot used at every rate, and one parameter
    // on two slots.
    SagemSetup setup;
    SagemParamList list;
    ParseParameterFile(SagemFileText(SampleSagemParameters()), list);
    CstSetup data;
    data.params = list;
    data.sourceFileName = "sample.txt";
    ok = WriteCstFile((cst / "empty").string(), data) && ok;
    // Both remainders wrap, so parameters and rate codes 0 to 10 repeat at different steps: with
    // the sample's 12 parameters, s = 13 gets parameter 1 and rate code 2.
    for (int s = 0; s < CANSlotCount; ++s)
        data.Slots[size_t(s)] = {int32_t(s % int(list.size())), uint8_t(s % 11)};
    ok = WriteCstFile((cst / "every_slot").string(), data) && ok;
    // Clears what the loop above assigned, so that only the two slots set next name a parameter;
    // the parameter list and source name stay.
    data.Slots = {};
    data.Slots[2].ParamIndex = 0;
    data.Slots[40].ParamIndex = 0;
    ok = WriteCstFile((cst / "one_parameter_twice").string(), data) && ok;
    return ok ? 0 : 1;
}
