/*
 * Collects the questions for a confirmed weight; the tests for the floor, the net mark and the
 * other weight are independent, so one weight can raise several.
 */
#include "core/scale/weightquestions.h"

#include "core/register/columns.h"
#include "core/scale/framedecoder.h"

QStringList confirmedWeightQuestions(const ConfirmedWeight &weight,
                                     std::optional<double> otherWeight, double floorTonnes) {
    QStringList questions;
    const std::optional<double> tonnes = weightframe::parseNumber(weight.text);
    if (!tonnes)
        return questions;  // the weight field refuses it with its own message
    if (*tonnes < floorTonnes)
        questions << QStringLiteral("称重为 %1 吨，是否写入%2？").arg(weight.text, weight.field);
    if (weight.net)
        questions << QStringLiteral("仪表显示的是净重（已去皮），是否写入%1？").arg(weight.field);
    if (otherWeight) {
        // Either weight may come second, so the field decides the side: 毛重 12.5 against 皮重 13
        // asks, equal weights do not.
        const bool grossBelowTare =
            weight.field == column::Gross ? *tonnes < *otherWeight : *otherWeight < *tonnes;
        if (grossBelowTare)
            questions << QStringLiteral("毛重小于皮重，是否继续？");
    }
    return questions;
}
