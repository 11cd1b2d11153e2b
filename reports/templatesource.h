#pragma once

#include <QString>

#include "reports/reporttemplate.h"

// The readable source of a template, one statement a line ("#" starts a comment line):
//
//   page paper=148x210 landscape margins=10,8,10,8
//   font family="Droid Sans Fallback, Noto Sans CJK SC" points=11
//   text box=0,0,190,12 points=20 bold align=center "过磅单"
//   text box=0,20,30,10 frame=all pen=0.3 "车号"
//   text box=30,20,60,10 frame=left,top,right,bottom "[车号]"
//   line from=0,100 to=190,100 pen=0.3
//   rect box=0,18,190,70 pen=0.5
//   qr box=156,92,34,34 "[二维码]"
//
// Lengths are millimetres (at most two decimals are kept), font sizes points. "paper" is the
// sheet as fed, "landscape"/"portrait" turns it; boxes are measured from the top-left corner
// inside the margins. "font" sets the family list and size for the text lines after it.
// Text options: points, bold, italic, underline, wrap, align=left|center|right,
// valign=top|middle|bottom (default middle), frame=none|all|left,top,right,bottom, pen.
// A qr takes its box and the text it holds, nothing else.
// Quoted strings take \" \\ and \n.

// Throws Error "line N: ..." for anything it cannot read, or a value outside the limits.
ReportTemplate parseTemplateSource(const QString &source);

// The source of a template; parsing it gives the template back.
QString writeTemplateSource(const ReportTemplate &report);
