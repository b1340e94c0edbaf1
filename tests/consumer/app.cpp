// A program that uses korvel's library as another project would: through the
// <korvel/...> headers and the target korvel::korvellib.
//
//   app file_prefix start_num end_num file_suffix output_file
//
// prints the library's version, then writes the mean of the maps
// file_prefix + n + file_suffix, n from start_num to end_num, to output_file.

#include <korvel/Version.h>
#include <korvel/files/TARCGISFileTools.h>
#include <korvel/grid/TMap.h>
#include <korvel/ops/TMapTools.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

static_assert(KORVEL_VERSION_NUMBER == KORVEL_VERSION_MAJOR * 10000 + KORVEL_VERSION_MINOR * 100 + KORVEL_VERSION_PATCH,
              "the version macros agree");

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fputs("usage: app file_prefix start_num end_num file_suffix output_file\n", stderr);
        return 2;
    }
    std::printf("korvel %s (%d.%d.%d)\n", KORVEL_VERSION, KORVEL_VERSION_MAJOR, KORVEL_VERSION_MINOR,
                KORVEL_VERSION_PATCH);
    try {
        std::vector<std::unique_ptr<TMap>> maps;
        std::vector<TMap*> series;
        for (int n = std::atoi(argv[2]); n <= std::atoi(argv[3]); ++n) {
            maps.emplace_back(TARCGISFileTools::LoadARCGISFile(argv[1] + std::to_string(n) + argv[4]));
            series.push_back(maps.back().get());
        }
        const std::unique_ptr<TMap> mean(TMapTools::Average(series));
        TARCGISFileTools::WriteARCGISFile(mean.get(), std::string(argv[5]));
    } catch (const char* message) {
        std::printf("%s\n", message);
        return 1;
    } catch (const std::string& message) {
        std::printf("%s\n", message.c_str());
        return 1;
    }
    return 0;
}
