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
// Usage: demosaic_accuracy KELVO TRUTH_DIR SET... [--interp=NAME]...
//   SET: a folder under TRUTH_DIR holding *.png (e.g. kodak mcmaster)
// Prints one line per image and interpolator, then the means per set and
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
    std::vector<std::string> interpolators;
    for (int k = 3; k < argc; ++k) {
        const std::string arg = argv[k];
        if (arg.compare(0, 9, "--interp=") == 0)
            interpolators.push_back(arg.substr(9));
        else
            sets.push_back(arg);
    }
    if (interpolators.empty())
        interpolators.push_back("gradlumin");

    const std::string work = Make_Temp_Dir();
    // Sums of the per-image figures: by interpolator, then set ("all": every image).
    std::map<std::string, std::map<std::string, std::pair<scores, int>>> sums;
    std::cout << std::fixed << std::setprecision(2);
    for (const std::string& set : sets) {
        for (const std::string& name : Png_Files(truthDir + "/" + set)) {
            rgbImage truth;
            if (!Read_PNG(truthDir + "/" + set + "/" + name, truth)) {
                std::cerr << "Cannot read " << set << "/" << name << " (is pngtopnm installed?)" << std::endl;
                return 2;
            }
            const int width = truth.width / 2 * 2;
            const int height = truth.height / 2 * 2;
            Write_File(work + "/in.nef", Mosaic_NEF(truth, width, height));
            for (const std::string& interp : interpolators) {
                const processResult run = Run_Process(kelvo,
                                                      {"--interp=" + interp, "--cc=no", "--gc=no",
                                                       "--scale=1.003921568627451", "--outfile=out.ppm", "in.nef"},
                                                      work);
                rgbImage result;
                if (run.exitStatus != 0 || !Parse_PPM(Read_File(work + "/out.ppm"), result) ||
                    result.width != width - 2 * Window_Start || result.height != height - 2 * Window_Start) {
                    std::cerr << "kelvo failed on " << name << " with " << interp << ": " << run.err << std::endl;
                    return 2;
                }
                double squared[3] = {0.0, 0.0, 0.0};
                for (int y = Border; y < height - Border; ++y)
                    for (int x = Border; x < width - Border; ++x)
                        for (int k = 0; k < 3; ++k) {
                            const double t = truth.bytes[(static_cast<std::size_t>(y) * truth.width + x) * 3 + k];
                            const double r = result.bytes[(static_cast<std::size_t>(y - Window_Start) * result.width +
                                                           x - Window_Start) *
                                                              3 +
                                                          k];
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
    for (const std::string& interp : interpolators)
        for (const std::string& group : [&] {
                 std::vector<std::string> groups = sets;
                 groups.push_back("all");
                 return groups;
             }()) {
            const auto& sum = sums[interp][group];
            const double n = sum.second;
            std::cout << "| " << interp << " | " << group << " | " << sum.second << " | " << sum.first.cpsnr / n
                      << " | " << sum.first.channel[0] / n << " | " << sum.first.channel[1] / n << " | "
                      << sum.first.channel[2] / n << " |\n";
        }
    return 0;
}
