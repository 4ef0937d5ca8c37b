/*
 * Keeps program options in an XML tree held by libxml2. Static helpers find, create, read and
 * write child elements and attributes of a given node; the options reader and writer holds the
 * document and the open section and hands the current node to them. Opening parses the file, or
 * starts with an empty document and remembers whether an existing file was unreadable. Changes
 * stay in memory until Flush, which first keeps a copy of an unreadable file, then makes a backup
 * if asked, and finally replaces the file. The helpers raise on text they cannot convert, while
 * the options reader reports it and returns the default.
 */
#include "framework/Qev.XMLUtils.h"

#include "framework/Qev.DateUtils.h"
#include "framework/Qev.FileUtils.h"
#include "framework/Qev.PathUtils.h"
#include "framework/Qev.WindowsEventLog.h"
#include "platform/rtl/FormatSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>

#include <libxml/parser.h>
#include <libxml/xmlsave.h>

#include <new>

namespace {

const QString TypeAttribute = QStringLiteral("Type");
const QString DelimitedTextElement = QStringLiteral("DelimitedText");
const QString StringElementPrefix = QStringLiteral("String");
constexpr int MaxStringElements = 1000;
constexpr QChar StringsDelimiter = u';';
constexpr QChar StringsQuote = u'"';

void EnsureXmlParser()
{
    // The static makes xmlInitParser run once, even if several threads arrive together; the comma
    // only supplies a value to store.
    static const bool initialised = (xmlInitParser(), true);
    Q_UNUSED(initialised);
}

// The pointer is borrowed from the array. A temporary array lasts until the end of the full
// expression, which is enough for a call argument but not for a stored pointer.
const xmlChar* Xml(const QByteArray& utf8)
{
    return reinterpret_cast<const xmlChar*>(utf8.constData());
}

QString FromXml(const xmlChar* text)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(text));
}

/// Text as UTF-8 without the characters XML 1.0 cannot carry, so the file always parses.
QByteArray XmlText(const QString& text)
{
    QString carried;
    carried.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A character beyond U+FFFF is a pair of surrogates and is copied as a whole; a surrogate
        // without its partner is dropped below.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            carried += c;
            carried += text[++i];
            continue;
        }
        // Of the control characters below 0x20 only tab, line feed and carriage return pass;
        // U+FFFE and U+FFFF are dropped as well.
        const bool allowed = c == u'\t' || c == u'\n' || c == u'\r'
                             || (c.unicode() >= 0x20 && !c.isSurrogate() && c.unicode() < 0xFFFE);
        if (allowed)
            carried += c;
    }
    return carried.toUtf8();
}

/// libxml2's strings are freed with xmlFree.
QString TakeXmlString(xmlChar* text)
{
    const QString result = FromXml(text);
    xmlFree(text);
    return result;
}

bool IsElement(const xmlNode* node)
{
    return node->type == XML_ELEMENT_NODE;
}

// Compares case, unlike NameIsIgnoringCase. FindChildElement uses this one, ChildExists and
// RemoveChild the other, so "width" and "Width" are two names to the former and one to the latter.
bool NameIs(const xmlNode* node, const QByteArray& utf8Name)
{
    return IsElement(node) && xmlStrEqual(node->name, Xml(utf8Name));
}

bool NameIsIgnoringCase(const xmlNode* node, const QString& name)
{
    return IsElement(node) && SameText(FromXml(node->name), name);
}

// Raises EArgumentException for a name such as "Main Window", since xmlValidateName returns 0 only
// for a valid one. The element is not linked yet: the caller has to add it to the tree, which then
// owns it.
xmlNode* NewElement(xmlDoc* document, const QString& name)
{
    const QByteArray utf8 = name.toUtf8();
    if (name.isEmpty() || xmlValidateName(Xml(utf8), 0) != 0)
        throw EArgumentException(QStringLiteral("'%1' is not a valid XML element name").arg(name));
    xmlNode* element = xmlNewDocNode(document, nullptr, Xml(utf8), nullptr);
    if (!element)
        throw std::bad_alloc();
    return element;
}

struct ParserContextDeleter
{
    void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
};

/// The document of data; nil with the parser's reason when it is not well-formed.
TXMLDocument ParseDocument(const QByteArray& data, QString& error)
{
    EnsureXmlParser();
    std::unique_ptr<xmlParserCtxt, ParserContextDeleter> context(xmlNewParserCtxt());
    if (!context)
        throw std::bad_alloc();
    // Dropping blank nodes keeps the indentation of a saved file from coming back as text, which
    // would also stop libxml2 from indenting those elements again. Without a recovery option,
    // malformed input gives no document.
    constexpr int options = XML_PARSE_NOBLANKS | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    TXMLDocument document(
        xmlCtxtReadMemory(context.get(), data.constData(), int(data.size()), nullptr, nullptr, options));
    if (document && context->wellFormed)
        return document;
    // The error belongs to the context, so its message is copied before the context is freed.
    // libxml2 ends messages with a line break, hence the trimming.
    const xmlError* last = xmlCtxtGetLastError(context.get());
    error = last && last->message ? QString::fromUtf8(last->message).trimmed()
                                  : QStringLiteral("The document is not well-formed.");
    return nullptr;
}

TFormatSettings XmlFloatSettings()
{
    // A copy of the current settings with fixed separators, so a file written under one locale can
    // be read under another.
    TFormatSettings settings = FormatSettings();
    settings.DecimalSeparator = u'.';
    settings.ThousandSeparator = u',';
    return settings;
}

} // namespace

// --- TQEVXMLDomElement --------------------------------------------------------------------

TXMLDocument TQEVXMLDomElement::CreateDocument()
{
    EnsureXmlParser();
    TXMLDocument document(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
    if (!document)
        throw std::bad_alloc();
    return document;
}

// Text that cannot be parsed gives an empty document, and the parser's reason is dropped.
TXMLDocument TQEVXMLDomElement::CreateDocumentFromXML(const QString& text)
{
    QString error;
    TXMLDocument document = ParseDocument(text.toUtf8(), error);
    return document ? std::move(document) : CreateDocument();
}

xmlNode* TQEVXMLDomElement::FindChildElement(const QString& name, xmlNode* node, bool create)
{
    // An empty name stands for the node itself, so ReadValue and WriteValue with an empty name
    // work on the node's own text. A null node comes back as null.
    if (!node || name.isEmpty())
        return node;
    const QByteArray utf8 = name.toUtf8();
    // Only direct children are searched, and the first match wins.
    for (xmlNode* child = node->children; child; child = child->next)
        if (NameIs(child, utf8))
            return child;
    if (!create)
        return nullptr;
    // NewElement raises for an invalid name before the tree is touched; a new element goes after
    // the existing children.
    return xmlAddChild(node, NewElement(node->doc, name));
}

bool TQEVXMLDomElement::ChildExists(const QString& name, const xmlNode* node)
{
    if (!node)
        return false;
    for (const xmlNode* child = node->children; child; child = child->next)
        if (NameIsIgnoringCase(child, name))
            return true;
    return false;
}

void TQEVXMLDomElement::RemoveAllChildren(xmlNode* node)
{
    while (node && node->last) {
        xmlNode* child = node->last;
        // xmlFreeNode frees the whole subtree but leaves the neighbours' links alone, so the node
        // has to be unlinked first. Pointers to nodes below it are invalid afterwards.
        xmlUnlinkNode(child);
        xmlFreeNode(child);
    }
}

bool TQEVXMLDomElement::RemoveChild(xmlNode* node, const QString& name)
{
    if (!node)
        return false;
    // Searches from the end and removes one child at most; earlier ones of the same name stay.
    for (xmlNode* child = node->last; child; child = child->prev) {
        if (NameIsIgnoringCase(child, name)) {
            xmlUnlinkNode(child);
            xmlFreeNode(child);
            return true;
        }
    }
    return false;
}

QString TQEVXMLDomElement::ReadValue(const QString& name, xmlNode* node, const QString& defaultValue)
{
    const xmlNode* child = FindChildElement(name, node, false);
    // The default stands in for a missing element only. An existing empty one gives an empty text,
    // which the number readers then have to convert.
    return child ? GetNodeText(child) : defaultValue;
}

bool TQEVXMLDomElement::ReadBool(const QString& name, xmlNode* node, bool defaultValue)
{
    // The default takes the same way through text as a stored value; the integer and float readers
    // work alike.
    return StrToBool(ReadValue(name, node, BoolToStr(defaultValue, true)));
}

int TQEVXMLDomElement::ReadInteger(const QString& name, xmlNode* node, int defaultValue)
{
    return StrToInt(ReadValue(name, node, IntToStr(defaultValue)));
}

qint64 TQEVXMLDomElement::ReadInt64(const QString& name, xmlNode* node, qint64 defaultValue)
{
    return StrToInt64(ReadValue(name, node, IntToStr(defaultValue)));
}

double TQEVXMLDomElement::ReadFloat(const QString& name, xmlNode* node, double defaultValue)
{
    return XMLTextToFloat(ReadValue(name, node, FloatToXMLText(defaultValue)));
}

void TQEVXMLDomElement::ReadStrings(TStrings& strings, xmlNode* node)
{
    // Cleared first, so a node with neither form leaves the list empty.
    strings.Clear();
    // String0 decides the form: if it exists, a DelimitedText beside it is ignored.
    if (FindChildElement(StringElementPrefix + u'0', node, false)) {
        for (int i = 0;; ++i) {
            const xmlNode* entry = FindChildElement(StringElementPrefix + QString::number(i), node, false);
            // Reading ends at the first gap: String0, String1 and String3 give two entries.
            if (!entry)
                break;
            strings.Add(GetNodeText(entry));
        }
    } else if (const xmlNode* delimited = FindChildElement(DelimitedTextElement, node, false)) {
        strings.Strings() = SplitDelimitedText(GetNodeText(delimited), StringsDelimiter, StringsQuote);
    }
}

void TQEVXMLDomElement::WriteValue(const QString& name, xmlNode* node, const QString& text, bool asCData)
{
    // A missing child is created. With a null node FindChildElement returns null, and SetNodeText
    // then does nothing.
    SetNodeText(text, FindChildElement(name, node, true), asCData);
}

void TQEVXMLDomElement::WriteBool(const QString& name, xmlNode* node, bool value, bool asCData)
{
    WriteValue(name, node, BoolToStr(value, true), asCData);
}

void TQEVXMLDomElement::WriteInteger(const QString& name, xmlNode* node, int value, bool asCData)
{
    WriteValue(name, node, IntToStr(value), asCData);
}

void TQEVXMLDomElement::WriteInt64(const QString& name, xmlNode* node, qint64 value, bool asCData)
{
    WriteValue(name, node, IntToStr(value), asCData);
}

void TQEVXMLDomElement::WriteFloat(const QString& name, xmlNode* node, double value, bool asCData)
{
    WriteValue(name, node, FloatToXMLText(value), asCData);
}

void TQEVXMLDomElement::WriteString(const QString& name, xmlNode* node, const QString& value, bool asCData)
{
    WriteValue(name, node, value, asCData);
}

void TQEVXMLDomElement::WriteStrings(const TStrings& strings, xmlNode* node)
{
    // 1000 strings are written as String0 to String999, 1001 as one DelimitedText. Entries of an
    // earlier write are not removed here: a leftover String0 would hide the DelimitedText, and a
    // shorter list would be read with the old tail. The caller clears the node first, as
    // TXMLOptionsReaderWriter::WriteStrings does.
    if (strings.Count() > MaxStringElements) {
        WriteValue(DelimitedTextElement, node,
                   DelimitedText(strings.Strings(), StringsDelimiter, StringsQuote));
        return;
    }
    for (int i = 0; i < strings.Count(); ++i)
        WriteValue(StringElementPrefix + QString::number(i), node, strings.Strings()[i]);
}

QString TQEVXMLDomElement::ReadAttribute(const QString& name, const xmlNode* node, const QString& defaultValue)
{
    // A null node gives an empty text, not the default.
    if (!node)
        return {};
    // xmlGetProp returns a copy that the caller must free, or null if the attribute is missing; an
    // empty attribute is not missing.
    xmlChar* value = xmlGetProp(node, Xml(name.toUtf8()));
    return value ? TakeXmlString(value) : defaultValue;
}

double TQEVXMLDomElement::ReadAttributeFloat(const QString& name, const xmlNode* node, double defaultValue)
{
    return XMLTextToFloat(ReadAttribute(name, node, FloatToXMLText(defaultValue)));
}

void TQEVXMLDomElement::WriteAttribute(const QString& name, xmlNode* node, const QString& text)
{
    // xmlSetProp replaces the value of an existing attribute.
    if (node)
        xmlSetProp(node, Xml(name.toUtf8()), Xml(XmlText(text)));
}

void TQEVXMLDomElement::WriteAttributeFloat(const QString& name, xmlNode* node, double value)
{
    WriteAttribute(name, node, FloatToXMLText(value));
}

QString TQEVXMLDomElement::GetNodeText(const xmlNode* node)
{
    // xmlNodeGetContent joins the text of all descendants, so for a section this is the text of
    // everything below it.
    return node ? TakeXmlString(xmlNodeGetContent(node)) : QString();
}

void TQEVXMLDomElement::SetNodeText(const QString& text, xmlNode* node, bool asCData)
{
    if (!node)
        return;
    const QByteArray utf8 = XmlText(text);
    if (asCData) {
        xmlAddChild(node, xmlNewCDataBlock(node->doc, Xml(utf8), int(utf8.size())));
        return;
    }
    // Child elements go as well as text, so writing text to a section empties it.
    RemoveAllChildren(node);
    // The text node takes the characters as they are; "<" and "&" are escaped when the document is
    // written out. Empty text adds no node, and the bare element reads back as an empty text.
    if (!utf8.isEmpty())
        xmlAddChild(node, xmlNewDocTextLen(node->doc, Xml(utf8), int(utf8.size())));
}

QString TQEVXMLDomElement::FloatToXMLText(double value)
{
    return FloatToStr(value, XmlFloatSettings());
}

double TQEVXMLDomElement::XMLTextToFloat(const QString& text)
{
    QString normalised = text;
    // Both "1,5" and "1.5" are read as 1.5. A comma is thus not a thousands separator here:
    // "1,234" gives 1.234.
    normalised.replace(u',', u'.');
    double value = 0;
    if (!TryStrToFloat(normalised, value, XmlFloatSettings()))
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return value;
}

// --- TXMLOptionsReaderWriter --------------------------------------------------------------

TXMLOptionsReaderWriter::TXMLOptionsReaderWriter(const QString& fileName, const QString& rootName)
    : m_fileName(fileName),
      m_rootName(rootName.isEmpty() ? QStringLiteral("TXMLOptionsReaderWriter") : rootName)
{
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    // The handler holds its own copy of the file name and does not refer to this object.
    m_onError = [file = fileName](IOptionsReaderWriter&, const QString& name, const Exception& error) {
        LogReadError(file, name, error);
    };
    Open();
}

// Nothing is written here: changes since the last Flush are lost.
TXMLOptionsReaderWriter::~TXMLOptionsReaderWriter() = default;

void TXMLOptionsReaderWriter::Open()
{
    m_document = TQEVXMLDomElement::CreateDocument();
    // Both pointed into the tree that the line above has replaced and freed.
    m_root = m_section = nullptr;
    m_lastParseError.clear();
    m_fileDamaged = false;
    QFile file(m_fileName);
    // A missing file is not damage: reading goes on with the defaults.
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        // A file that cannot be opened counts as damaged too, so Flush tries to copy it before
        // replacing it.
        m_fileDamaged = true;
        TWindowsEventLog::LogError(
            Format(QStringLiteral("An error occured while opening the XML file \"%s\"."), {m_fileName})
                + file.errorString(),
            EVENTLOG_WARNING_TYPE);
        return;
    }
    // The parser's reason stays in m_lastParseError; nothing is logged until Flush deals with the
    // file.
    TXMLDocument parsed = ParseDocument(file.readAll(), m_lastParseError);
    if (parsed)
        m_document = std::move(parsed);
    else
        m_fileDamaged = true;
}

// Finds the root once and remembers it until the next Open. A root read from the file is taken
// whatever its name; m_rootName serves only when the document has none.
xmlNode* TXMLOptionsReaderWriter::Root()
{
    if (!m_root) {
        m_root = xmlDocGetRootElement(m_document.get());
        if (!m_root) {
            m_root = NewElement(m_document.get(), m_rootName);
            xmlDocSetRootElement(m_document.get(), m_root);
        }
    }
    return m_root;
}

xmlNode* TXMLOptionsReaderWriter::Current()
{
    // A null section means the root, so reading and writing work before any section is opened.
    return m_section ? m_section : Root();
}

bool TXMLOptionsReaderWriter::IsRemote() const
{
    static const QStringList remoteTypes = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs"};
    // The folder is asked, since the file itself may not exist yet.
    const QStorageInfo storage(QFileInfo(m_fileName).absolutePath());
    return remoteTypes.contains(QString::fromLatin1(storage.fileSystemType()), Qt::CaseInsensitive);
}

QByteArray TXMLOptionsReaderWriter::Serialized()
{
    // Called for its effect: without a root element the output would not be well-formed and the
    // next Open would treat the file as damaged.
    Root();
    xmlChar* buffer = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(m_document.get(), &buffer, &size, "UTF-8", m_indent ? 1 : 0);
    if (!buffer)
        throw std::bad_alloc();
    // QByteArray copies the bytes, so libxml2's buffer can be freed at once.
    QByteArray data(reinterpret_cast<const char*>(buffer), size);
    xmlFree(buffer);
    return data;
}

void TXMLOptionsReaderWriter::Flush(bool withBackup)
{
    // Done before the file is touched, so a failure here leaves it as it was. The two steps that
    // copy the old file must come before SaveFile, which replaces it.
    const QByteArray data = Serialized();
    if (m_fileDamaged)
        KeepDamagedFile();
    if (withBackup && m_backupCount > 0)
        TFile::Backup(m_fileName, m_backupCount);
    SaveFile(data);
}

void TXMLOptionsReaderWriter::KeepDamagedFile()
{
    // The file has gone since Open, so there is nothing to keep.
    if (!QFile::exists(m_fileName)) {
        m_fileDamaged = false;
        return;
    }
    const QString kept =
        InsertBeforeFileExt(m_fileName, ".corrupt-" + TDateUtils::DateTimeToFileNameStr(Now()));
    // QFile::copy does not overwrite, so an existing file of that name makes it fail.
    if (!QFile::copy(m_fileName, kept)) {
        const QString message =
            Format(QStringLiteral("The unreadable options file \"%s\" could not be kept as \"%s\"; "
                                  "it has not been replaced."),
                   {m_fileName, kept});
        TWindowsEventLog::LogError(message, EVENTLOG_ERROR_TYPE);
        // Ends Flush before SaveFile. m_fileDamaged stays set, so the next Flush tries the copy
        // again.
        throw EFCreateError(message);
    }
    // Cleared once the copy exists, so later flushes do not make another.
    m_fileDamaged = false;
    TWindowsEventLog::LogError(
        Format(QStringLiteral("The options file \"%s\" could not be read and has been replaced by "
                              "defaults; the old file has been kept as \"%s\"."),
               {m_fileName, kept}),
        EVENTLOG_WARNING_TYPE);
}

void TXMLOptionsReaderWriter::SaveFile(const QByteArray& data)
{
    // QSaveFile writes to a temporary file and renames it on commit, so the old options stay whole
    // until then. The permissions are set before the data is written, so the content is limited to
    // the owner from the start.
    QSaveFile file(m_fileName);
    // Unbuffered: a short write (disk full, size limit) shows in write() instead of being
    // lost in the final flush, which would commit a truncated file.
    const bool saved = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)
                       && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
                       && file.write(data) == data.size() && file.commit();
    if (saved)
        return;
    // Built before cancelWriting, which sets an error text of its own.
    const QString message = Format(QStringLiteral("The options could not be saved to \"%s\": %s"),
                                   {m_fileName, file.errorString()});
    file.cancelWriting();
    TWindowsEventLog::LogError(message, EVENTLOG_ERROR_TYPE);
    throw EFCreateError(message);
}

bool TXMLOptionsReaderWriter::OpenSection(const QString& name, bool canCreate)
{
    xmlNode* const previous = m_section;
    // "A\B" opens A and then B below it; if B is missing, the section open before the call is
    // restored. An empty part stays where it is.
    for (const QString& part : name.split(u'\\')) {
        if (!OpenSectionPart(part, canCreate)) {
            m_section = previous;
            return false;
        }
    }
    return true;
}

bool TXMLOptionsReaderWriter::OpenSectionPart(const QString& name, bool canCreate)
{
    // A path may begin with the root's own name, case ignored: under a root "Options", both
    // "Options\View" and "View" lead to the same section.
    if (Current() == Root() && SameText(name, FromXml(Root()->name))) {
        m_section = Root();
        return true;
    }
    xmlNode* section = TQEVXMLDomElement::FindChildElement(name, Current(), canCreate);
    if (!section)
        return false;
    m_section = section;
    return true;
}

void TXMLOptionsReaderWriter::CloseSection()
{
    if (!m_section)
        return;
    xmlNode* parent = m_section->parent;
    // Back at the root the section becomes null. After "A\B" the first call leads to A and the
    // second to the root; further calls do nothing.
    m_section = parent && IsElement(parent) && parent != Root() ? parent : nullptr;
}

void TXMLOptionsReaderWriter::ResetSection()
{
    m_section = nullptr;
}

bool TXMLOptionsReaderWriter::SectionExists(const QString& name)
{
    // An empty name stands for the current section, which exists in any case.
    return name.isEmpty() || TQEVXMLDomElement::ChildExists(name, Current());
}

void TXMLOptionsReaderWriter::EraseSection()
{
    // Attributes such as the class name stay, and so does the section element itself, so m_section
    // remains valid.
    TQEVXMLDomElement::RemoveAllChildren(Current());
}

void TXMLOptionsReaderWriter::DeleteValue(const QString& name)
{
    TQEVXMLDomElement::RemoveChild(Current(), name);
}

// Runs the read and turns an EConvertError into a call of the handler, if one is set, and the
// default: "abc" read as an integer is reported and gives defaultValue. Other exceptions pass
// through.
template <typename T, typename Read>
T TXMLOptionsReaderWriter::ReadConverted(const QString& name, T defaultValue, Read read)
{
    try {
        return read();
    } catch (const EConvertError& error) {
        if (m_onError)
            m_onError(*this, name, error);
        return defaultValue;
    }
}

bool TXMLOptionsReaderWriter::ReadBool(const QString& name, bool defaultValue)
{
    return ReadConverted(name, defaultValue, [&] {
        return TQEVXMLDomElement::ReadBool(name, Current(), defaultValue);
    });
}

int TXMLOptionsReaderWriter::ReadInteger(const QString& name, int defaultValue)
{
    return ReadConverted(name, defaultValue, [&] {
        return TQEVXMLDomElement::ReadInteger(name, Current(), defaultValue);
    });
}

qint64 TXMLOptionsReaderWriter::ReadInt64(const QString& name, qint64 defaultValue)
{
    return ReadConverted(name, defaultValue, [&] {
        return TQEVXMLDomElement::ReadInt64(name, Current(), defaultValue);
    });
}

// The same asAttribute must be used for writing, since an attribute and a child element of one
// name are separate values.
double TXMLOptionsReaderWriter::ReadFloat(const QString& name, bool asAttribute, double defaultValue)
{
    return ReadConverted(name, defaultValue, [&] {
        return asAttribute ? TQEVXMLDomElement::ReadAttributeFloat(name, Current(), defaultValue)
                           : TQEVXMLDomElement::ReadFloat(name, Current(), defaultValue);
    });
}

QString TXMLOptionsReaderWriter::ReadString(const QString& name, const QString& defaultValue)
{
    // Text needs no conversion, so ReadConverted is not involved.
    return TQEVXMLDomElement::ReadValue(name, Current(), defaultValue);
}

QString TXMLOptionsReaderWriter::ReadWideString(const QString& name, const QString& defaultValue)
{
    return ReadString(name, defaultValue);
}

void TXMLOptionsReaderWriter::ReadStrings(TStrings& strings)
{
    TQEVXMLDomElement::ReadStrings(strings, Current());
}

void TXMLOptionsReaderWriter::WriteBool(const QString& name, bool value)
{
    TQEVXMLDomElement::WriteBool(name, Current(), value);
}

void TXMLOptionsReaderWriter::WriteInteger(const QString& name, int value)
{
    TQEVXMLDomElement::WriteInteger(name, Current(), value);
}

void TXMLOptionsReaderWriter::WriteInt64(const QString& name, qint64 value)
{
    TQEVXMLDomElement::WriteInt64(name, Current(), value);
}

void TXMLOptionsReaderWriter::WriteFloat(const QString& name, bool asAttribute, double value)
{
    if (asAttribute)
        TQEVXMLDomElement::WriteAttributeFloat(name, Current(), value);
    else
        TQEVXMLDomElement::WriteFloat(name, Current(), value);
}

void TXMLOptionsReaderWriter::WriteString(const QString& name, const QString& value)
{
    TQEVXMLDomElement::WriteString(name, Current(), value);
}

void TXMLOptionsReaderWriter::WriteWideString(const QString& name, const QString& value)
{
    WriteString(name, value);
}

void TXMLOptionsReaderWriter::WriteStrings(const TStrings& strings)
{
    WriteClassName(QString::fromLatin1(strings.metaObject()->className()));
    // Removes the strings of an earlier write, which ReadStrings would otherwise pick up. With no
    // section open the current node is the root, and all options below it are removed, so open a
    // section first.
    EraseSection();
    TQEVXMLDomElement::WriteStrings(strings, Current());
}

void TXMLOptionsReaderWriter::WriteClassName(const QString& className)
{
    TQEVXMLDomElement::WriteAttribute(TypeAttribute, Current(), className);
}

QString TXMLOptionsReaderWriter::ReadClassName()
{
    // NoClassName is returned when the section has no such attribute.
    return TQEVXMLDomElement::ReadAttribute(TypeAttribute, Current(), NoClassName);
}

void TXMLOptionsReaderWriter::LogReadError(const QString& fileName, const QString& name,
                                           const Exception& error)
{
    // No source is passed, so the entry goes under the application title; whether it was written
    // is not checked.
    TWindowsEventLog::LogError(
        Format(QStringLiteral("Error while reading settings form configuration file \"%s\"."), {fileName})
            + u'\n' + error.Message() + u'\n' + QStringLiteral("Property name: ") + name,
        EVENTLOG_ERROR_TYPE);
}
