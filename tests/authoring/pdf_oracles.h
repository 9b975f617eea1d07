// Independent readers for the PDFs the program writes: qpdf's check,
// poppler's text extraction, font list and renderer, and zxing-cpp's QR
// decoder. Each writes the bytes to a scratch file and runs the tool.
#pragma once

#include <ZXing/ReadBarcode.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/process.h"
#include "support/temp.h"

namespace qmtest {

struct Grey {
    int width = 0, height = 0;
    std::vector<uint8_t> px;
    uint8_t at(int x, int y) const { return px[size_t(y) * width + x]; }
    bool dark(int x, int y) const { return at(x, y) < 128; }
};

// Points to pixels at 150 dpi.
inline double px150(double points) { return points * 150.0 / 72.0; }

class PdfFile {
public:
    explicit PdfFile(const std::string& bytes) : path_(dir_ / "doc.pdf") { write_text(path_, bytes); }
    const qm::fs::Path& path() const { return path_; }

    Outcome qpdf_check() const { return run({"qpdf", "--check", path_.string()}); }
    std::string fonts() const { return run({"pdffonts", path_.string()}).out; }
    // The file with its streams uncompressed (qpdf's QDF form), to read the
    // content and the ToUnicode maps as text.
    std::string uncompressed() const
    {
        auto out = dir_ / "qdf.pdf";
        auto r = run({"qpdf", "--qdf", "--object-streams=disable", path_.string(), out.string()});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::ifstream in(out, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    std::string text(int page = 0) const
    {
        std::vector<std::string> args = {"pdftotext", "-enc", "UTF-8"};
        if (page > 0)
            args.insert(args.end(), {"-f", std::to_string(page), "-l", std::to_string(page)});
        args.insert(args.end(), {path_.string(), "-"});
        return run(args).out;
    }
    // One page rendered in grey at `dpi`.
    Grey render(int page, int dpi = 150) const
    {
        auto prefix = dir_ / ("p" + std::to_string(page) + "-" + std::to_string(dpi));
        auto r = run({"pdftoppm", "-r", std::to_string(dpi), "-gray", "-f", std::to_string(page), "-l",
                      std::to_string(page), "-singlefile", path_.string(), prefix.string()});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return read_pgm(prefix.string() + ".pgm");
    }

    static Grey read_pgm(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::string magic;
        int maxval = 0;
        Grey g;
        in >> magic >> g.width >> g.height >> maxval;
        in.get();
        g.px.resize(size_t(g.width) * g.height);
        in.read(reinterpret_cast<char*>(g.px.data()), std::streamsize(g.px.size()));
        EXPECT_EQ(magic, "P5");
        return g;
    }

private:
    Scratch dir_;
    qm::fs::Path path_;
};

// A text as pdftotext gives it back: poppler extracts the no-break spaces
// (U+00A0, U+202F) as ordinary spaces.
inline std::string as_extracted(std::string text)
{
    for (const char* nb : {"\u00a0", "\u202f"})
        for (size_t at; (at = text.find(nb)) != std::string::npos;)
            text.replace(at, std::string_view(nb).size(), " ");
    return text;
}

// Every QR payload zxing-cpp finds in the image, as bytes.
inline std::vector<std::string> decode_qr(const Grey& g)
{
    ZXing::ImageView view(g.px.data(), g.width, g.height, ZXing::ImageFormat::Lum);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    std::vector<std::string> out;
    for (const auto& r : ZXing::ReadBarcodes(view, hints))
        if (r.isValid())
            out.emplace_back(r.bytes().begin(), r.bytes().end());
    return out;
}

}  // namespace qmtest

