#include "settings/core/keyrule.h"

#include "settings/core/numconv.h"

#include <algorithm>

qint32 KeyNumberOf(const KeyRule &rule, const QString &text)
{
    switch (rule.number) {
    case KeyNumber::None:
        break;
    case KeyNumber::Leading:
        return std::clamp(ToInt32(text), rule.min, rule.max);
    case KeyNumber::LeadingWithin: {
        const qint32 value = ToInt32(text);
        return value >= rule.min && value <= rule.max ? value : rule.numberDefault;
    }
    case KeyNumber::Whole: {
        bool ok = false;
        const int value = text.trimmed().toInt(&ok, 10);
        return ok && value >= rule.min && value <= rule.max ? value : rule.numberDefault;
    }
    }
    return 0;
}

QString KeyTextOf(const KeyRule &rule, qint32 number)
{
    return number == KeyNumberOf(rule, QString()) ? QString() : QString::number(number);
}
