#include "CompareWindows.h"

#include <filesystem>

namespace qyr::compare {

std::vector<QWidget*>& DifferenceForms()
{
    static std::vector<QWidget*> forms;
    return forms;
}

std::vector<QWidget*>& CompareXVerForms()
{
    static std::vector<QWidget*> forms;
    return forms;
}

std::string BaseName(const std::string& fileName)
{
    return std::filesystem::path(fileName).stem().string();
}

} // namespace qyr::compare
