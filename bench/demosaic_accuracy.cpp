// Demosaicing accuracy through the kelvo program, on sets of 8-bit
// truth photographs (PNG, read through netpbm's pngtopnm): each image,
// cropped to even sizes, is mosaicked into a 12-bit NEF (blue at even
// rows and columns, red at odd ones, green elsewhere; the value 16 g of
// the 8-bit truth value g of the site's colour), converted with
//   kelvo --interp=NAME --cc=no --gc=no --scale=1.003921568627451
// (linear output, 255 / 256 of the file's scale undone, so that 16 g
// comes back as g), and compared with the truth: CPSNR (one mean squared
// error over red, green and blue) and the PSNR of each channel, an
// 8-pixel border left out. A set's figure is the mean of its images'.
//
// Usage: demosaic_accuracy KELVO TRUTH_DIR SET... [--interp=NAME]... [--peer=LABEL:COMMAND]...
//   SET: a folder under TRUTH_DIR holding *.png (e.g. kodak mcmaster), or
//        "charts": a zone plate and a star of 72 wedges, 512 x 512 grey,
//        drawn here
//   --peer: another converter, for comparison: COMMAND (a shell command)
//        is run with the NEF's name appended, in the folder of the NEF,
//        and must write a linear 16-bit PPM of the whole mosaic (white
//        4080 at 65535) as in.ppm or in.nef.ppm, brought to 8 bits as
//        round(v * 255 / 65535); for instance
//        "dcraw -q 3:dcraw -4 -o 0 -r 1 1 1 1 -k 0 -S 4080 -H 0 -t 0 -W -g 1 1 -q 3"
// Prints one line per image and converter, then the means per set and
// over all the images. Not a test: a measurement, as the benchmarks.

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/nef_writer.h"
#include "tests/support/run_process.h"

namespace {

constexpr int Border = 8;
// Output pixel (x, y) of the default window is raw site (x + 2, y + 2).
constexpr int Window_Start = 2;

struct rgbImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> bytes;  // 3 per pixel
};

// A binary PPM (P6, maxval 255) from its bytes; false when it is not one.
bool Parse_PPM(const std::string& data, rgbImage& image)
{
    std::size_t at = 0;
    std::vector<long> fields;
    if (data.compare(0, 2, "P6") != 0)
        return false;
    at = 2;
    while (fields.size() < 3) {
        while (at < data.size() && (std::isspace(static_cast<unsigned char>(data[at])) || data[at] == '#')) {
            if (data[at] == '#')
                while (at < data.size() && data[at] != '\n')
                    ++at;
            else
                ++at;
        }
        std::size_t end = at;
        while (end < data.size() && std::isdigit(static_cast<unsigned char>(data[end])))
            ++end;
        if (end == at)
            return false;
        fields.push_back(std::strtol(data.c_str() + at, nullptr, 10));
        at = end;
    }
    ++at;  // the single white space after maxval
    image.width = static_cast<int>(fields[0]);
    image.height = static_cast<int>(fields[1]);
    const std::size_t size = static_cast<std::size_t>(image.width) * image.height * 3;
    if (fields[2] == 65535 && data.size() >= at + 2 * size) {
        // A peer's 16-bit output, to 8 bits as the peers' figures are made.
        image.bytes.resize(size);
        for (std::size_t k = 0; k < size; ++k) {
            const unsigned v =
                (static_cast<unsigned char>(data[at + 2 * k]) << 8) | static_cast<unsigned char>(data[at + 2 * k + 1]);
            image.bytes[k] = static_cast<unsigned char>(std::lround(v * 255.0 / 65535.0));
        }
        return true;
    }
    if (fields[2] != 255 || data.size() < at + size)
        return false;
    image.bytes.assign(data.begin() + static_cast<std::ptrdiff_t>(at),
                       data.begin() + static_cast<std::ptrdiff_t>(at + size));
    return true;
}

bool Read_PNG(const std::string& path, rgbImage& image)
{
    const std::string command = "pngtopnm '" + path + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return false;
    std::string data;
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0)
        data.append(buffer, got);
    return Parse_PPM(data, image);
}

// The colour a site of the mosaic measures: 2 blue, 1 green, 0 red.
int Site_Colour(int x, int y)
{
    if (x % 2 == 0 && y % 2 == 0)
        return 2;
    if (x % 2 == 1 && y % 2 == 1)
        return 0;
    return 1;
}

std::string Mosaic_NEF(const rgbImage& truth, int width, int height)
{
    nefFixture fixture;
    fixture.width = static_cast<uint32_t>(width);
    fixture.height = static_cast<uint32_t>(height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t pixel = (static_cast<std::size_t>(y) * truth.width + x) * 3;
            fixture.samples.push_back(static_cast<uint16_t>(16 * truth.bytes[pixel + Site_Colour(x, y)]));
        }
    fixture.rowsPerStrip = 64;
    return Build_NEF(fixture);
}

struct scores {
    double cpsnr = 0.0;
    double channel[3] = {0.0, 0.0, 0.0};
};

double Psnr(double squared, double count) { return 10.0 * std::log10(255.0 * 255.0 / (squared / count)); }

// The synthetic charts, grey: a zone plate whose frequency grows from 0
// at the centre to the sampling limit (half a cycle a pixel) at 256
// pixels from it along the axes, and a star of 72 wedges (36 cycles
// around), drawn with 4 x 4 samples a pixel.
rgbImage Chart(const std::string& name)
{
    const int size = 512;
    const double pi = 3.14159265358979323846;
    rgbImage image;
    image.width = image.height = size;
    image.bytes.resize(static_cast<std::size_t>(size) * size * 3);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double sum = 0.0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    const double dx = x + (sx + 0.5) / 4 - size / 2.0, dy = y + (sy + 0.5) / 4 - size / 2.0;
                    if (name == "zoneplate")
                        sum += 0.5 + 0.4 * std::cos(pi * (dx * dx + dy * dy) / size);
                    else
                        sum += std::sin(36 * std::atan2(dy, dx)) >= 0 ? 0.9 : 0.1;
                }
            const unsigned char g = static_cast<unsigned char>(std::lround(255.0 * sum / 16));
            for (int k = 0; k < 3; ++k)
                image.bytes[(static_cast<std::size_t>(y) * size + x) * 3 + k] = g;
        }
    return image;
}

std::vector<std::string> Png_Files(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0)
                names.push_back(name);
        }
        closedir(dir);
    }
    // kodim01 ... kodim24, McMaster1 ... McMaster18: by the number in the name.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const auto number = [](const std::string& s) { return std::atoi(s.c_str() + s.find_first_of("0123456789")); };
        return number(a) < number(b);
    });
    return names;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::cerr << "Usage: " << argv[0] << " KELVO TRUTH_DIR SET... [--interp=NAME]..." << std::endl;
        return 2;
    }
    // Run from the working folder, so a relative name is made absolute.
    char* resolved = realpath(argv[1], nullptr);
    const std::string kelvo = resolved != nullptr ? resolved : argv[1];
    std::free(resolved);
    const std::string truthDir = argv[2];
    std::vector<std::string> sets;
    // The converters: kelvo's interpolators by name, then the peers, each
    // with the shell command that runs it (empty for kelvo).
    std::vector<std::pair<std::string, std::string>> converters;
    for (int k = 3; k < argc; ++k) {
        const std::string arg = argv[k];
        if (arg.compare(0, 9, "--interp=") == 0) {
            converters.push_back({arg.substr(9), ""});
        } else if (arg.compare(0, 7, "--peer=") == 0 && arg.find(':') != std::string::npos) {
            const std::size_t colon = arg.find(':');
            converters.push_back({arg.substr(7, colon - 7), arg.substr(colon + 1)});
        } else {
            sets.push_back(arg);
        }
    }
    if (converters.empty())
        converters.push_back({"gradlumin", ""});

    const std::string work = Make_Temp_Dir();
    // Sums of the per-image figures: by interpolator, then set ("all": every image).
    std::map<std::string, std::map<std::string, std::pair<scores, int>>> sums;
    std::cout << std::fixed << std::setprecision(2);
    for (const std::string& set : sets) {
        const std::vector<std::string> names =
            set == "charts" ? std::vector<std::string>{"zoneplate", "star"} : Png_Files(truthDir + "/" + set);
        for (const std::string& name : names) {
            rgbImage truth;
            if (set == "charts")
                truth = Chart(name);
            else if (!Read_PNG(truthDir + "/" + set + "/" + name, truth)) {
                std::cerr << "Cannot read " << set << "/" << name << " (is pngtopnm installed?)" << std::endl;
                return 2;
            }
            const int width = truth.width / 2 * 2;
            const int height = truth.height / 2 * 2;
            Write_File(work + "/in.nef", Mosaic_NEF(truth, width, height));
            for (const auto& [interp, command] : converters) {
                rgbImage result;
                int start = Window_Start;  // where the result's first pixel lies in the mosaic
                if (command.empty()) {
                    const processResult run = Run_Process(kelvo,
                                                          {"--interp=" + interp, "--cc=no", "--gc=no",
                                                           "--scale=1.003921568627451", "--outfile=out.ppm", "in.nef"},
                                                          work);
                    if (run.exitStatus != 0 || !Parse_PPM(Read_File(work + "/out.ppm"), result) ||
                        result.width != width - 2 * Window_Start || result.height != height - 2 * Window_Start) {
                        std::cerr << "kelvo failed on " << name << " with " << interp << ": " << run.err << std::endl;
                        return 2;
                    }
                } else {
                    std::remove((work + "/in.ppm").c_str());
                    std::remove((work + "/in.nef.ppm").c_str());
                    const processResult run = Run_Process("/bin/sh", {"-c", command + " in.nef"}, work);
                    start = 0;
                    if (run.exitStatus != 0 ||
                        (!Parse_PPM(Read_File(work + "/in.ppm"), result) &&
                         !Parse_PPM(Read_File(work + "/in.nef.ppm"), result)) ||
                        result.width != width || result.height != height) {
                        std::cerr << interp << " failed on " << name << ": " << run.err << std::endl;
                        return 2;
                    }
                }
                double squared[3] = {0.0, 0.0, 0.0};
                for (int y = Border; y < height - Border; ++y)
                    for (int x = Border; x < width - Border; ++x)
                        for (int k = 0; k < 3; ++k) {
                            const double t = truth.bytes[(static_cast<std::size_t>(y) * truth.width + x) * 3 + k];
                            const std::size_t at = static_cast<std::size_t>(y - start) * result.width +
                                static_cast<std::size_t>(x - start);
                            const double r = result.bytes[at * 3 + k];
                            squared[k] += (t - r) * (t - r);
                        }
                const double count = static_cast<double>(width - 2 * Border) * (height - 2 * Border);
                scores image;
                image.cpsnr = Psnr(squared[0] + squared[1] + squared[2], 3.0 * count);
                for (int k = 0; k < 3; ++k)
                    image.channel[k] = Psnr(squared[k], count);
                std::cout << interp << " " << set << "/" << name << " " << image.cpsnr << " R " << image.channel[0]
                          << " G " << image.channel[1] << " B " << image.channel[2] << std::endl;
                for (const std::string& group : {set, std::string("all")}) {
                    auto& sum = sums[interp][group];
                    sum.first.cpsnr += image.cpsnr;
                    for (int k = 0; k < 3; ++k)
                        sum.first.channel[k] += image.channel[k];
                    ++sum.second;
                }
            }
        }
    }
    std::cout << "\n| interpolator | set | images | CPSNR | R | G | B |\n|---|---|---:|---:|---:|---:|---:|\n";
    for (const auto& converter : converters)
        for (const std::string& group : [&] {
                 std::vector<std::string> groups = sets;
                 groups.push_back("all");
                 return groups;
             }()) {
            const std::string& interp = converter.first;
            const auto& sum = sums[interp][group];
            const double n = sum.second;
            std::cout << "| " << interp << " | " << group << " | " << sum.second << " | " << sum.first.cpsnr / n
                      << " | " << sum.first.channel[0] / n << " | " << sum.first.channel[1] / n << " | "
                      << sum.first.channel[2] / n << " |\n";
        }
    return 0;
}
