// Replays inputs into a fuzz target once, as a normal program (any compiler,
// no libFuzzer): every file of the directories and files named on the command
// line, in name order. Files ending in ".hex" are telegram texts (two hex
// digits a byte, blanks and line breaks between, "#" starts a comment line)
// and are replayed as their bytes; every other file as it is. A target whose
// inputs carry more than an answer (such as a choice byte in front) takes the
// telegrams through TessamFuzzTelegram when it defines it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" __attribute__((weak)) int TessamFuzzTelegram(const uint8_t *data, size_t size);

namespace {

std::vector<uint8_t> HexText(const std::string &text)
{
    std::vector<uint8_t> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#')
            continue;
        int nibbles = 0, value = 0;
        for (char c : line) {
            int v = -1;
            if (c >= '0' && c <= '9')
                v = c - '0';
            else if (c >= 'a' && c <= 'f')
                v = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                v = c - 'A' + 10;
            if (v < 0)
                continue;
            value = value * 16 + v;
            if (++nibbles == 2) {
                out.push_back(uint8_t(value));
                nibbles = value = 0;
            }
        }
    }
    return out;
}

int Replay(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.extension() == ".hex") {
        const std::vector<uint8_t> bytes = HexText(content);
        if (TessamFuzzTelegram)
            TessamFuzzTelegram(bytes.data(), bytes.size());
        else
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        return 1;
    }
    const std::vector<uint8_t> bytes(content.begin(), content.end());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path p(argv[i]);
        if (std::filesystem::is_directory(p)) {
            std::vector<std::filesystem::path> files;
            for (const auto &e : std::filesystem::recursive_directory_iterator(p))
                if (e.is_regular_file())
                    files.push_back(e.path());
            std::sort(files.begin(), files.end());
            for (const auto &f : files)
                count += Replay(f);
        } else if (std::filesystem::is_regular_file(p)) {
            count += Replay(p);
        } else {
            std::fprintf(stderr, "no such corpus: %s\n", argv[i]);
            return 1;
        }
    }
    std::printf("%d inputs replayed, none failed\n", count);
    return count > 0 ? 0 : 1;
}
