// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "PackHistoryHtmlUnit.h"

#include "NumberFormatUnit.h"

#include <QDateTime>
#include <QString>
#include <algorithm>
#include <cstdio>

namespace {

// One polyline of the chart, also named in its tooltip and in the legend.
struct TLine {
    std::string Color; // #RRGGBB
    std::string Name;
    std::vector<std::pair<double, double>> Points; // UTC ms, mV
};

// Escaping through QString::toHtmlEscaped keeps cell names, kinds and the range from being read as
// markup.
std::string Html(const std::string& Text) { return QString::fromStdString(Text).toHtmlEscaped().toStdString(); }

// This is minute precision in UTC. The chart's axis keeps only the first ten characters, the date.
std::string Day(std::int64_t UtcMs) {
    return QDateTime::fromMSecsSinceEpoch(UtcMs, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString();
}

// The colour is 0x00BBGGRR, so the low byte is red. For example, 0x000000FF gives "#ff0000". Eight
// chars hold '#', six digits and the terminator.
std::string Hex(std::uint32_t Bgr) {
    char Text[8];
    std::snprintf(Text, sizeof Text, "#%02x%02x%02x", Bgr & 0xFF, (Bgr >> 8) & 0xFF, (Bgr >> 16) & 0xFF);
    return Text;
}

// Rounds to one decimal before formatting, so pixel coordinates and labels stay short. For
// example, 12.34 gives "12.3".
std::string Number(double Value) { return FloatToStrGeneral(std::round(Value * 10.0) / 10.0); }

// Cells are 0-based here. -1, meaning no cell, shows as "-", and 4 shows as "5".
std::string Cell(int Cell) { return Cell >= 0 ? std::to_string(Cell + 1) : "-"; }

// A chart of lines over dates, in an SVG the page carries itself.
std::string Chart(const std::vector<TLine>& Lines, const std::string& Unit) {
    // Any marks the first point, so the bounds start from real data rather than from 0.
    double X0 = 0, X1 = 0, Y0 = 0, Y1 = 0;
    bool Any = false;
    for (const TLine& Line : Lines)
        for (const auto& [X, Y] : Line.Points) {
            X0 = Any ? std::min(X0, X) : X;
            X1 = Any ? std::max(X1, X) : X;
            Y0 = Any ? std::min(Y0, Y) : Y;
            Y1 = Any ? std::max(Y1, Y) : Y;
            Any = true;
        }
    if (!Any)
        return "<p>Nothing to draw yet.</p>\n";
    // A single point in time would make X1 - X0 zero in Px. Widening by 1 ms avoids the division
    // by zero.
    if (X1 == X0)
        X1 = X0 + 1;
    // Padding by at least 1 on each side keeps Y1 - Y0 at 2 or more. A flat line at 3.2 gets the
    // range 2 to 5.
    Y0 = std::floor(Y0) - 1;
    Y1 = std::ceil(Y1) + 1;
    // The plot area runs from x 50 to 750 and y 10 to 230, matching the rect drawn below. L leaves
    // room for the value labels and B for the dates. Py inverts y, so Y1 lands at the top.
    const double W = 760, H = 260, L = 50, B = 30;
    auto Px = [&](double X) { return Number(L + (X - X0) / (X1 - X0) * (W - L - 10)); };
    auto Py = [&](double Y) { return Number(10 + (Y1 - Y) / (Y1 - Y0) * (H - B - 10)); };
    std::string Svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 760 260\" width=\"760\" height=\"260\" "
        "font-size=\"11\" font-family=\"sans-serif\">\n<rect x=\"50\" y=\"10\" width=\"700\" height=\"220\" "
        "fill=\"none\" stroke=\"#ccc\"/>\n";
    // Three value labels: bottom, middle and top of the padded range.
    for (double Y : {Y0, (Y0 + Y1) / 2, Y1})
        Svg += "<text x=\"45\" y=\"" + Py(Y) + "\" text-anchor=\"end\">" + Number(Y) + " " + Unit + "</text>\n";
    Svg += "<text x=\"50\" y=\"248\">" + Day(std::int64_t(X0)).substr(0, 10) +
           "</text>\n<text x=\"750\" y=\"248\" "
           "text-anchor=\"end\">" +
           Day(std::int64_t(X1)).substr(0, 10) + "</text>\n";
    // Each line's points become space-separated "x,y" pairs in SVG units.
    for (const TLine& Line : Lines) {
        std::string Points;
        for (const auto& [X, Y] : Line.Points)
            Points += Px(X) + "," + Py(Y) + " ";
        Svg += "<polyline fill=\"none\" stroke-width=\"2\" stroke=\"" + Line.Color + "\" points=\"" + Points +
               "\"><title>" + Html(Line.Name) + "</title></polyline>\n";
    }
    std::string Legend = "<p class=\"legend\">";
    for (const TLine& Line : Lines)
        Legend += "<span style=\"color:" + Line.Color + "\">&#9632;</span> " + Html(Line.Name) + " ";
    return Svg + "</svg>\n" + Legend + "</p>\n";
}

std::string Row(const std::vector<std::string>& Cells, const char* Tag = "td") {
    std::string Text = "<tr>";
    for (const std::string& C : Cells)
        Text += std::string("<") + Tag + ">" + Html(C) + "</" + Tag + ">";
    return Text + "</tr>\n";
}

std::string Optional(const std::optional<double>& Value) { return Value ? Number(*Value) : "-"; }

} // namespace

std::string PackHistoryHtml(const TPackHistory& H, const std::array<std::uint32_t, CellCount>& CellColors,
                            const std::string& Range) {
    // One offset line per cell, and a cell with no rest offset gets no line. Empty lines are
    // dropped, so the legend lists only cells with data.
    std::vector<TLine> Offsets;
    for (int C = 0; C < CellCount; ++C) {
        TLine Line{Hex(CellColors[std::size_t(C)]), "Cell " + std::to_string(C + 1), {}};
        for (const THistoryRest& Rest : H.Rests)
            if (const auto& Offset = Rest.OffsetsMv[std::size_t(C)])
                Line.Points.emplace_back(double(Rest.AtUtcMs), *Offset);
        if (!Line.Points.empty())
            Offsets.push_back(Line);
    }
    // The top spread is plotted at each charge's start time.
    TLine Spread{"#333333", "Top spread", {}};
    for (const THistoryCharge& Charge : H.Charges)
        Spread.Points.emplace_back(double(Charge.StartedUtcMs), Charge.TopSpreadMv);

    // Header cells use th. Every value goes through Row, which escapes it.
    std::string Cells = Row({"Cell", "Drift (mV a week)", "Offset at the last rest (mV)", "Rests"}, "th");
    for (int C = 0; C < CellCount; ++C) {
        const TCellDrift& D = H.Cells[std::size_t(C)];
        Cells += Row({std::to_string(C + 1), Optional(D.MvPerWeek), D.OffsetMv ? std::to_string(*D.OffsetMv) : "-",
                      std::to_string(D.Points)});
    }
    std::string Charges = Row({"Started (UTC)", "Session", "Top spread (mV)", "Runner", "Knee lag (s)"}, "th");
    for (const THistoryCharge& C : H.Charges)
        Charges += Row({Day(C.StartedUtcMs), std::to_string(C.Session), std::to_string(C.TopSpreadMv),
                        Cell(C.RunnerCell), Optional(C.KneeLagS)});
    std::string Discharges = Row({"Started (UTC)", "Session", "Bottom spread (mV)", "Sagging cell"}, "th");
    for (const THistoryDischarge& D : H.Discharges)
        Discharges += Row(
            {Day(D.StartedUtcMs), std::to_string(D.Session), std::to_string(D.BottomSpreadMv), Cell(D.SaggingCell)});
    std::string Findings = Row({"When (UTC)", "Session", "Reading", "Cell", "Kind"}, "th");
    for (const THistoryFinding& F : H.Findings)
        Findings += Row({Day(F.AtUtcMs), std::to_string(F.Session), std::to_string(F.Seq), Cell(F.Cell), F.Kind});

    // Sections appear in a fixed order. The wiring section becomes a sentence when there are no
    // findings.
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>PackMon pack "
           "history</title>\n"
           "<style>\nbody{font-family:sans-serif;margin:2em;color:#222}\ntable{border-collapse:collapse;margin:1em 0}\n"
           "th,td{border:1px solid #ccc;padding:.3em .6em;text-align:left}\np.verdict{font-size:1.2em}\n</style>\n"
           "</head>\n<body>\n<h1>PackMon pack history</h1>\n<p>" +
           Html(Range) + ": " + std::to_string(H.Charges.size()) + " charges, " + std::to_string(H.Discharges.size()) +
           " discharges, " + std::to_string(H.Rests.size()) + " rests.</p>\n<p class=\"verdict\"><strong>" +
           Html(H.Verdict) + "</strong></p>\n<h2>Each cell at rest, from the mean of the cells</h2>\n" +
           Chart(Offsets, "mV") + "<table>\n" + Cells + "</table>\n<h2>Charges</h2>\n" + Chart({Spread}, "mV") +
           "<table>\n" + Charges + "</table>\n<h2>Discharges</h2>\n<table>\n" + Discharges +
           "</table>\n<h2>Wiring</h2>\n" +
           (H.Findings.empty() ? std::string("<p>No cell read as a loose or broken sense wire would.</p>\n")
                               : "<table>\n" + Findings + "</table>\n") +
           "</body>\n</html>\n";
}
