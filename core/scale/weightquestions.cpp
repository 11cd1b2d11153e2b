#include "core/scale/weightquestions.h"

#include "core/register/columns.h"

QStringList confirmedWeightQuestions(const ConfirmedWeight &weight,
                                     std::optional<qint64> otherWeight, double floorTonnes) {
    QStringList questions;
    if (weight.weight.inUnits() < floorTonnes)
        questions << QStringLiteral("称重为 %1 吨，是否写入%2？").arg(weight.text, weight.field);
    if (weight.net)
        questions << QStringLiteral("仪表显示的是净重（已去皮），是否写入%1？").arg(weight.field);
    if (otherWeight) {
        const qint64 units = weight.weight.decimalUnits();
        const bool grossBelowTare =
            weight.field == column::Gross ? units < *otherWeight : *otherWeight < units;
        if (grossBelowTare)
            questions << QStringLiteral("毛重小于皮重，是否继续？");
    }
    return questions;
}
