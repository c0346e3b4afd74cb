/*
 * Writes two linked template files from one channel list. WriteDemoExportTemplates packs the list
 * into a byte string for the first file, then has DemoAutoExportTree build a node tree that holds
 * the same channels and the first file's path. A change to the list in DemoExportChannels reaches
 * both.
 */
#include "tools/samples/ExportSamples.h"

#include "platform/os/AtomicFile.h"

#include <filesystem>

namespace qyr::samples {

std::vector<std::string> DemoExportChannels()
{
    return {"Engine Speed", "Throttle", "Lateral G"};
}

VlmNode DemoAutoExportTree(const std::string& exportTemplatePath)
{
    VlmNode item = Node(151);
    item.Set(U8(1097, 1));
    VlmNode output = Node(122);
    output.Set(Text(1064, "\\Export"));
    item.Add(std::move(output));
    item.Set(Text(1064, exportTemplatePath));
    for (const std::string& name : DemoExportChannels()) {
        VlmNode channel = Node(107);
        channel.Set(Text(1002, name));
        item.Add(std::move(channel));
    }
    VlmNode root = Node(0, "root");
    root.Add(std::move(item));
    return root;
}

bool WriteDemoExportTemplates(const std::string& folder)
{
    const std::filesystem::path base(folder);
    const std::string dgt = (base / DemoExportTemplateName).string();
    // Header with its end-of-file byte, a count byte and length-prefixed names.
    std::string bytes("Vorn99 v1.00 Export Template\x1A", 29);
    const auto names = DemoExportChannels();
    bytes.push_back(char(names.size()));
    for (const std::string& name : names) {
        // The length takes one byte, so a name must stay within 255 characters; "Engine Speed" is
        // stored as 12 and then its 12 characters.
        bytes.push_back(char(name.size()));
        bytes += name;
    }
    return os::AtomicWriteFile(dgt, bytes.data(), bytes.size(), nullptr) &&
           WriteVelmoraTree(DemoAutoExportTree(dgt), (base / DemoAutoExportName).string());
}

} // namespace qyr::samples
