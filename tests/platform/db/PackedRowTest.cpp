// Rows kept packed by the dataset give back every value as the statement read it.

#include "platform/db/PackedRow.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Packs values into a byte array and checks that they come back with the same type and content,
// whether all are unpacked at once or each is read at its offset. A second test packs one row both
// by single appends and through a RowPacker and expects identical bytes. Append picks the packing
// function by the variant's exact type, and what it does not list becomes null: a plain int would
// be lost, which is why the tests use qint64.
void Append(QByteArray& packed, const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::LongLong: PackedRow::AppendInteger(packed, value.toLongLong()); break;
    case QMetaType::Double: PackedRow::AppendFloat(packed, value.toDouble()); break;
    case QMetaType::QString: {
        const QByteArray utf8 = value.toString().toUtf8();
        PackedRow::AppendText(packed, utf8.constData(), int(utf8.size()));
        break;
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        PackedRow::AppendBlob(packed, bytes.constData(), int(bytes.size()));
        break;
    }
    default: PackedRow::AppendNull(packed); break;
    }
}

void ExpectSame(const QVariant& actual, const QVariant& expected, int index)
{
    EXPECT_EQ(actual.isValid(), expected.isValid()) << index;
    // QVariant's equality converts between number types, so an integer 0 equals a double 0.0.
    // Comparing the types as well catches a value that comes back as another kind.
    EXPECT_EQ(actual.metaType(), expected.metaType()) << index;
    EXPECT_EQ(actual, expected) << index;
}

TEST(PackedRow, EveryKindOfValueComesBackAsItWasRead)
{
    // Nulls stand first and last, so a row may neither start late nor drop its end. The empty text
    // and the empty byte array must keep their types and not turn into nulls. The 300 characters
    // give a length that does not fit in one byte, and the blob has its size stated because it
    // begins with a zero byte.
    const QVariantList values = {QVariant(),
                                 qint64(0),
                                 qint64(-1),
                                 std::numeric_limits<qint64>::max(),
                                 std::numeric_limits<qint64>::min(),
                                 0.1,
                                 -2.5e300,
                                 QString(""),
                                 QStringLiteral("Müller & Söhne – 100 € 😀"),
                                 QString(300, u'x'),
                                 QByteArray("\0a\xff", 3),
                                 QByteArray(),
                                 QVariant()};
    QByteArray packed;
    for (const QVariant& value : values)
        Append(packed, value);

    const std::vector<QVariant> unpacked = PackedRow::Values(packed);
    std::vector<int> offsets;
    PackedRow::Offsets(packed, offsets);
    // Stops here if a count is wrong, because the loop indexes both vectors by the position in
    // values.
    ASSERT_EQ(unpacked.size(), size_t(values.size()));
    ASSERT_EQ(offsets.size(), size_t(values.size()));
    for (int i = 0; i < values.size(); ++i) {
        ExpectSame(unpacked[size_t(i)], values[i], i);
        ExpectSame(PackedRow::ValueAtOffset(packed, offsets[size_t(i)]), values[i], i);
    }
    EXPECT_TRUE(PackedRow::Values(QByteArray()).empty());
    // The vector still holds the 13 offsets of the row above, so this also checks that Offsets
    // replaces old content instead of adding to it.
    PackedRow::Offsets(QByteArray(), offsets);
    EXPECT_TRUE(offsets.empty());
}

TEST(PackedRow, ARowPackedAtOnceIsTheValuesAppendedOneByOne)
{
    const QByteArray text = QStringLiteral("Müller & Söhne").toUtf8();
    const QByteArray blob("\0a\xff", 3);
    // The array starts with other bytes to show that packing appends behind what is already there
    // and leaves it unchanged.
    QByteArray oneByOne("kept");
    PackedRow::AppendInteger(oneByOne, -7);
    PackedRow::AppendNull(oneByOne);
    PackedRow::AppendText(oneByOne, text.constData(), int(text.size()));
    PackedRow::AppendFloat(oneByOne, 0.1);
    PackedRow::AppendBlob(oneByOne, blob.constData(), int(blob.size()));
    PackedRow::AppendText(oneByOne, "", 0);

    PackedRow::RowPacker row;
    QByteArray atOnce("kept");
    // The second pass uses the same packer again. Values left over from the first pass would make
    // its row longer than the expected one, so AppendTo has to leave the packer empty.
    for (int pass = 0; pass < 2; ++pass) {
        row.AddInteger(-7);
        row.AddNull();
        row.AddText(text.constData(), int(text.size()));
        row.AddFloat(0.1);
        row.AddBlob(blob.constData(), int(blob.size()));
        row.AddText("", 0);
        row.AppendTo(atOnce);
        EXPECT_EQ(atOnce, oneByOne) << "pass " << pass;
        atOnce = "kept";
    }
}

} // namespace
