#pragma once
// The XML options file and the XML helpers it is built with, over libxml2.
//
// TXMLOptionsReaderWriter keeps the options in one XML file: sections are elements, values
// are child elements holding their text, class names the attribute "Type". The document
// stays in memory from opening until the store is released; Flush writes the whole file or
// nothing (QSaveFile, mode 0600: the file may hold secrets) and raises when it cannot. A
// file that cannot be read or parsed gives defaults; before the first flush over it a copy
// is kept beside it (name + ".corrupt-" + time stamp) and the event log names that copy.
//
// TQEVXMLDomElement reads and writes typed values as child elements and attributes of DOM
// nodes. Floats are written with "." whatever the locale and read with "." or ",".

#include "framework/Qev.GlobalOptions.h"

#include <QString>

#include <libxml/tree.h>

#include <memory>

struct TXMLDocumentDeleter
{
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
/// An owned libxml2 document.
using TXMLDocument = std::unique_ptr<xmlDoc, TXMLDocumentDeleter>;

/// Class functions over DOM nodes. Names of elements compare exactly where they are looked
/// up as values and ignoring case where they are tested or removed, as the options file
/// always did. Reads of typed values raise EConvertError for a text that does not convert.
class TQEVXMLDomElement
{
public:
    TQEVXMLDomElement() = delete;

    /// An empty document with the XML declaration of version 1.0.
    static TXMLDocument CreateDocument();
    /// A document parsed from text; empty (no document element) when the text does not parse.
    static TXMLDocument CreateDocumentFromXML(const QString& text);

    /// The first direct child element named Name exactly; an empty Name gives Node itself,
    /// no Node gives nil; with Create a missing child is appended. Raises EConvertError for
    /// a name XML cannot hold, so nothing unreadable is ever written.
    static xmlNode* FindChildElement(const QString& name, xmlNode* node, bool create);
    /// A direct child element named Name, ignoring case.
    static bool ChildExists(const QString& name, const xmlNode* node);
    static void RemoveAllChildren(xmlNode* node);
    /// Removes the last child element named Name ignoring case; true when one was removed.
    static bool RemoveChild(xmlNode* node, const QString& name);

    /// The text of the child Name (exact name); Default when there is none.
    static QString ReadValue(const QString& name, xmlNode* node, const QString& defaultValue);
    static bool ReadBool(const QString& name, xmlNode* node, bool defaultValue);
    static int ReadInteger(const QString& name, xmlNode* node, int defaultValue);
    static qint64 ReadInt64(const QString& name, xmlNode* node, qint64 defaultValue);
    static double ReadFloat(const QString& name, xmlNode* node, double defaultValue);
    /// Clears Strings, then reads "String0", "String1", ... up to the first missing one, or
    /// else the entries of "DelimitedText".
    static void ReadStrings(TStrings& strings, xmlNode* node);

    /// Finds or creates the child Name and sets its text; with AsCData a CDATA section with
    /// the text is appended to it instead.
    static void WriteValue(const QString& name, xmlNode* node, const QString& text,
                           bool asCData = false);
    static void WriteBool(const QString& name, xmlNode* node, bool value, bool asCData = false);
    static void WriteInteger(const QString& name, xmlNode* node, int value, bool asCData = false);
    static void WriteInt64(const QString& name, xmlNode* node, qint64 value, bool asCData = false);
    static void WriteFloat(const QString& name, xmlNode* node, double value, bool asCData = false);
    static void WriteString(const QString& name, xmlNode* node, const QString& value,
                            bool asCData = false);
    /// Up to 1000 entries as "String" + index, more as one "DelimitedText".
    static void WriteStrings(const TStrings& strings, xmlNode* node);

    /// The attribute's text; Default when it is missing; "" without a node.
    static QString ReadAttribute(const QString& name, const xmlNode* node, const QString& defaultValue);
    static double ReadAttributeFloat(const QString& name, const xmlNode* node, double defaultValue);
    static void WriteAttribute(const QString& name, xmlNode* node, const QString& text);
    static void WriteAttributeFloat(const QString& name, xmlNode* node, double value);

    /// The text of the node and its descendants, blanks kept.
    static QString GetNodeText(const xmlNode* node);
    /// Replaces the node's children by the text; with AsCData appends a CDATA section.
    static void SetNodeText(const QString& text, xmlNode* node, bool asCData);

    /// A float as the file holds it: shortest form, "." as separator.
    static QString FloatToXMLText(double value);
    /// Reads "." and "," as the separator; raises EConvertError otherwise.
    static double XMLTextToFloat(const QString& text);
};

/// The options store over one XML file. Main thread; the document is not shared.
class TXMLOptionsReaderWriter : public IOptionsReaderWriter
{
public:
    /// Creates the file's folder when missing and opens the file. RootName names the root
    /// element of a new document (empty: the store's class name).
    TXMLOptionsReaderWriter(const QString& fileName, const QString& rootName);
    ~TXMLOptionsReaderWriter() override;
    TXMLOptionsReaderWriter(const TXMLOptionsReaderWriter&) = delete;
    TXMLOptionsReaderWriter& operator=(const TXMLOptionsReaderWriter&) = delete;

    const QString& FileName() const { return m_fileName; }
    /// The reason the file did not parse; empty when it did.
    const QString& LastParseError() const { return m_lastParseError; }
    bool Indent() const { return m_indent; }
    void SetIndent(bool value) { m_indent = value; }
    /// Numbered copies of the file kept by Flush with backup (default 1).
    int BackupCount() const { return m_backupCount; }
    void SetBackupCount(int value) { m_backupCount = value; }

    bool GetClearCollections() const override { return m_clearCollections; }
    void SetClearCollections(bool value) override { m_clearCollections = value; }
    /// True when the file lies on a network file system (NFS, SMB/CIFS, sshfs).
    bool IsRemote() const override;
    TOptionsErrorEvent GetOnError() const override { return m_onError; }
    void SetOnError(TOptionsErrorEvent handler) override { m_onError = std::move(handler); }
    /// Writes the document whole or not at all; on failure writes an event-log error and
    /// raises EFCreateError, leaving the old file as it was.
    void Flush(bool withBackup) override;

    /// A name with "\" opens each part in turn; when one fails, the section that was
    /// current before is current again. At the top level the root element's own name
    /// (ignoring case) enters the root element.
    bool OpenSection(const QString& name, bool canCreate) override;
    void CloseSection() override;
    void ResetSection() override;
    /// True for an empty name; value elements count as sections.
    bool SectionExists(const QString& name) override;
    void EraseSection() override;
    void DeleteValue(const QString& name) override;

    bool ReadBool(const QString& name, bool defaultValue) override;
    int ReadInteger(const QString& name, int defaultValue) override;
    qint64 ReadInt64(const QString& name, qint64 defaultValue) override;
    double ReadFloat(const QString& name, bool asAttribute, double defaultValue) override;
    QString ReadString(const QString& name, const QString& defaultValue) override;
    QString ReadWideString(const QString& name, const QString& defaultValue) override;
    void ReadStrings(TStrings& strings) override;

    void WriteBool(const QString& name, bool value) override;
    void WriteInteger(const QString& name, int value) override;
    void WriteInt64(const QString& name, qint64 value) override;
    void WriteFloat(const QString& name, bool asAttribute, double value) override;
    void WriteString(const QString& name, const QString& value) override;
    void WriteWideString(const QString& name, const QString& value) override;
    void WriteStrings(const TStrings& strings) override;

    void WriteClassName(const QString& className) override;
    QString ReadClassName() override;

    /// The handler stores get by default: an event-log error naming the file and the value.
    static void LogReadError(const QString& fileName, const QString& name, const Exception& error);

private:
    void Open();
    xmlNode* Root();
    xmlNode* Current();
    bool OpenSectionPart(const QString& name, bool canCreate);
    /// Calls read; a conversion error goes to OnError and gives the default.
    template <typename T, typename Read>
    T ReadConverted(const QString& name, T defaultValue, Read read);
    QByteArray Serialized();
    void KeepDamagedFile();
    void SaveFile(const QByteArray& data);

    QString m_fileName;
    TXMLDocument m_document;
    xmlNode* m_root = nullptr;
    /// Nil at the top level.
    xmlNode* m_section = nullptr;
    QString m_rootName;
    QString m_lastParseError;
    /// The file exists but could not be read or parsed: keep it before replacing it.
    bool m_fileDamaged = false;
    bool m_clearCollections = false;
    TOptionsErrorEvent m_onError;
    bool m_indent = true;
    int m_backupCount = 1;
};
