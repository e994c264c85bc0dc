#include "TestSupport.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace Vcl::Testing {

std::string ProgramDirectory() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/";
}

namespace {

template <class Predicate>
int CountMaps(Predicate Matches) {
    std::ifstream Maps("/proc/self/maps");
    int Count = 0;
    for (std::string Line; std::getline(Maps, Line);)
        if (Matches(Line)) ++Count;
    return Count;
}

}  // namespace

int MappedRegions(const std::string& FileName) {
    return CountMaps([&](const std::string& Line) {
        return Line.size() >= FileName.size() && Line.compare(Line.size() - FileName.size(), FileName.size(), FileName) == 0 &&
               (Line.size() == FileName.size() || Line[Line.size() - FileName.size() - 1] == '/');
    });
}

int AllMappedRegions() {
    return CountMaps([](const std::string&) { return true; });
}

TTempDirectory::TTempDirectory() {
    std::string Template = (std::filesystem::temp_directory_path() / "dorv-test-XXXXXX").string();
    if (!mkdtemp(Template.data())) throw std::runtime_error("cannot create a temporary directory");
    Dir = Template + "/";
}

TTempDirectory::~TTempDirectory() {
    std::error_code Ignored;
    std::filesystem::remove_all(Dir, Ignored);
}

void CopyFile(const std::string& From, const std::string& To) {
    std::filesystem::copy_file(From, To, std::filesystem::copy_options::overwrite_existing);
}

void WriteFile(const std::string& Path, const std::string& Content) {
    std::ofstream Out(Path, std::ios::binary);
    Out << Content;
    if (!Out) throw std::runtime_error("cannot write " + Path);
}

}  // namespace Vcl::Testing
