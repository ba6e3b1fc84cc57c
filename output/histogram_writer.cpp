#include "output/histogram_writer.h"

#include <algorithm>
#include <iostream>

#include "output/output_file.h"

namespace {

const int histogramWidth = 256;
const int histogramHeight = 200;
const int histogramMaxValue = 99;  // the header below spells out these three

}  // namespace

void Write_Histogram(const char* fileName, const int counts[256], int pixelCount, std::ostream& progress)
{
    outputFile file(fileName, "histogram");
    Write_Histogram(file, counts, pixelCount, progress);
    file.Commit();
}

void Write_Histogram(outputFile& histogram, const int counts[256], int pixelCount, std::ostream& progress)
{
    progress << "Writing histogram (" << histogram.Name() << ")" << std::endl;
    const double scale = 100000.0 / pixelCount;

    std::ostream& file = histogram.Open();

    // Each bin's share in hundred-thousandths of the pixels. Shares of
    // 20000 and more fill the whole column, so limiting them there (in
    // floating point, before the conversion) changes no byte.
    int share[histogramWidth];
    for (int bin = 0; bin < histogramWidth; ++bin) {
        const double value = std::min(std::max(0.0, scale * counts[bin]), 20000.0);
        share[bin] = static_cast<int>(value);
    }

    // 256 columns, 200 rows, maximum value 99, single line feeds.
    file.write("P5\n256 200\n99\n", 14);
    // Row threshold t from 19900 at the top down to 0 at the bottom; a
    // byte is share - t clamped to 0..99.
    char row[histogramWidth];
    for (int threshold = (histogramHeight - 1) * 100; threshold >= 0; threshold -= 100) {
        for (int bin = 0; bin < histogramWidth; ++bin)
            row[bin] = static_cast<char>(std::min(std::max(share[bin] - threshold, 0), histogramMaxValue));
        file.write(row, histogramWidth);
    }

    histogram.Close();
}
