-- The bookings database. Text columns compare without case (COLLATE NOCASE, ASCII letters
-- only); widths are kept by the dataset layer. Booleans are 0/1, dates zero-padded text
-- 'yyyy-MM-dd hh:mm:ss'. Kontos, BLZ, HBCI and importspaltenschema have no key of their own
-- and are written back by rowid, so the file must never be VACUUMed.

CREATE TABLE Buchungen (
  ID INTEGER PRIMARY KEY AUTOINCREMENT,
  KontoID VARCHAR(50) COLLATE NOCASE,
  EmpfaengerName VARCHAR(27) COLLATE NOCASE,
  EmpfaengerKtoNr VARCHAR(34) COLLATE NOCASE,
  EmpfaengerBLZ VARCHAR(11) COLLATE NOCASE,
  Betrag DOUBLE,
  Vwz1 VARCHAR(27) COLLATE NOCASE,
  Vwz2 VARCHAR(27) COLLATE NOCASE,
  Vwz3 VARCHAR(27) COLLATE NOCASE,
  Vwz4 VARCHAR(27) COLLATE NOCASE,
  Vwz5 VARCHAR(27) COLLATE NOCASE,
  Vwz6 VARCHAR(27) COLLATE NOCASE,
  Vwz7 VARCHAR(27) COLLATE NOCASE,
  Vwz8 VARCHAR(27) COLLATE NOCASE,
  Vwz9 VARCHAR(27) COLLATE NOCASE,
  Vwz10 VARCHAR(27) COLLATE NOCASE,
  Vwz11 VARCHAR(27) COLLATE NOCASE,
  Vwz12 VARCHAR(27) COLLATE NOCASE,
  Vwz13 VARCHAR(27) COLLATE NOCASE,
  Vwz14 VARCHAR(27) COLLATE NOCASE,
  Datum DATETIME CHECK (Datum IS NULL OR Datum GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'),
  Zahlungsschluessel VARCHAR(5) COLLATE NOCASE,
  Lastschrift INTEGER,
  Abbuchungsauftrag BOOLEAN NOT NULL DEFAULT 0 CHECK (Abbuchungsauftrag IN (0, 1)),
  Offen BOOLEAN NOT NULL DEFAULT 1 CHECK (Offen IN (0, 1)),
  Vorlage BOOLEAN NOT NULL DEFAULT 0 CHECK (Vorlage IN (0, 1)),
  Ausfuehrungsart VARCHAR(255) COLLATE NOCASE,
  Erstelldatum DATETIME CHECK (Erstelldatum IS NULL OR Erstelldatum GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'),
  BLZUnknown BOOLEAN NOT NULL DEFAULT 0 CHECK (BLZUnknown IN (0, 1)),
  PrintOptions INTEGER,
  SEPAMandateReference VARCHAR(35) COLLATE NOCASE,
  SEPAMandateDate DATETIME CHECK (SEPAMandateDate IS NULL OR SEPAMandateDate GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]')
);

-- The bookings that still lack a kind, which an account switch gives its own: found
-- without reading every booking, and they are few, so the index costs next to nothing.
CREATE INDEX ix_buchungen_ohne_lastschrift ON Buchungen (KontoID) WHERE Lastschrift IS NULL;

-- The open bookings of an account in the order the main window lists them (German
-- collation, then ID, the rowid every index ends with): the list reads its rows from here
-- without sorting. Only open bookings, and Offen first, so that no query over an account's
-- other rows walks it. VELMO_DE is the program's own collation, so a tool without it can
-- neither write to Buchungen nor read through this index.
CREATE INDEX ix_offene_buchungen ON Buchungen (Offen, KontoID, EmpfaengerName COLLATE VELMO_DE) WHERE Offen = 1;

-- The order each of the program's own collations had when the indexes over it were built
-- (the ICU collator's version): in another order such an index is out of order, so the
-- program builds them anew when the running order is not the one recorded here.
CREATE TABLE Kollationen (
  Name VARCHAR(30) COLLATE NOCASE PRIMARY KEY,
  Reihenfolge VARCHAR(100) COLLATE NOCASE NOT NULL
);

-- Online sends under way: a row is written and committed before the file goes to the
-- bank and deleted in the transaction that marks its bookings (or when the bank refused
-- them). A row left by a crash names bookings, by their IDs joined with ",", that may
-- already have reached the bank. Rechner, ProzessID and Prozessstart name the sender, so
-- that a running send is told from one a crash left (with the lock file ".sendungen").
CREATE TABLE Onlinesendungen (
  ID INTEGER PRIMARY KEY,
  Zeitpunkt DATETIME NOT NULL,
  KontoID VARCHAR(50) COLLATE NOCASE,
  Art VARCHAR(4) NOT NULL,
  NachrichtenID VARCHAR(35),
  Datei TEXT,
  BuchungIDs TEXT NOT NULL,
  Rechner VARCHAR(255),
  ProzessID INTEGER,
  Prozessstart DATETIME
);

CREATE TABLE Kontos (
  Nr INTEGER,
  Konto VARCHAR(50) COLLATE NOCASE,
  Auftraggeber VARCHAR(27) COLLATE NOCASE,
  KontoNr VARCHAR(34) COLLATE NOCASE,
  BLZ VARCHAR(11) COLLATE NOCASE,
  Kreditinstitut VARCHAR(58) COLLATE NOCASE,
  Lastschrift BOOLEAN NOT NULL DEFAULT 0 CHECK (Lastschrift IN (0, 1)),
  Zentralbank BOOLEAN NOT NULL DEFAULT 0 CHECK (Zentralbank IN (0, 1)),
  HBCITyp INTEGER,
  Benutzerkennung VARCHAR(30) COLLATE NOCASE,
  DefaultType INTEGER,
  PAINVersionTransaction TINYINT NOT NULL DEFAULT 3 CHECK (PAINVersionTransaction BETWEEN 0 AND 255),
  SEPACreditorID VARCHAR(18) COLLATE NOCASE,
  Address VARCHAR(180) COLLATE NOCASE
);

CREATE UNIQUE INDEX uc_konto ON Kontos (Konto);
CREATE UNIQUE INDEX uc_kontos_nr ON Kontos (Nr);

CREATE TABLE BLZ (
  BLZ VARCHAR(8) COLLATE NOCASE,
  BTX VARCHAR(27) COLLATE NOCASE,
  Manual INTEGER
);

CREATE TABLE HBCI (
  ID INTEGER,
  Typ VARCHAR(25) COLLATE NOCASE
);

CREATE TABLE importspaltenschema (
  Dateipfad VARCHAR(255) COLLATE NOCASE NOT NULL,
  Tabelle VARCHAR(255) COLLATE NOCASE NOT NULL,
  Spalte1 VARCHAR(255) COLLATE NOCASE,
  Spalte2 VARCHAR(255) COLLATE NOCASE,
  Spalte3 VARCHAR(255) COLLATE NOCASE,
  Spalte4 VARCHAR(255) COLLATE NOCASE,
  Spalte5 VARCHAR(255) COLLATE NOCASE,
  Spalte6 VARCHAR(255) COLLATE NOCASE,
  Spalte7 VARCHAR(255) COLLATE NOCASE,
  Spalte8 VARCHAR(255) COLLATE NOCASE,
  Spalte9 VARCHAR(255) COLLATE NOCASE,
  Spalte10 VARCHAR(255) COLLATE NOCASE,
  Spalte11 VARCHAR(255) COLLATE NOCASE,
  Spalte12 VARCHAR(255) COLLATE NOCASE,
  Spalte13 VARCHAR(255) COLLATE NOCASE,
  Spalte14 VARCHAR(255) COLLATE NOCASE,
  Spalte15 VARCHAR(255) COLLATE NOCASE,
  Spalte16 VARCHAR(255) COLLATE NOCASE,
  Spalte17 VARCHAR(255) COLLATE NOCASE,
  Spalte18 VARCHAR(255) COLLATE NOCASE,
  Spalte19 VARCHAR(255) COLLATE NOCASE,
  Spalte20 VARCHAR(255) COLLATE NOCASE,
  Spalte21 VARCHAR(255) COLLATE NOCASE,
  Spalte22 VARCHAR(255) COLLATE NOCASE,
  Ersatztext1 VARCHAR(27) COLLATE NOCASE,
  Ersatztext2 VARCHAR(27) COLLATE NOCASE,
  Ersatztext3 VARCHAR(27) COLLATE NOCASE,
  Ersatztext4 VARCHAR(27) COLLATE NOCASE,
  Ersatztext5 VARCHAR(27) COLLATE NOCASE,
  Ersatztext6 VARCHAR(27) COLLATE NOCASE,
  Ersatztext7 VARCHAR(27) COLLATE NOCASE,
  Ersatztext8 VARCHAR(27) COLLATE NOCASE,
  Ersatztext9 VARCHAR(27) COLLATE NOCASE,
  Ersatztext10 VARCHAR(27) COLLATE NOCASE,
  Ersatztext11 VARCHAR(27) COLLATE NOCASE,
  Ersatztext12 VARCHAR(27) COLLATE NOCASE,
  Ersatztext13 VARCHAR(27) COLLATE NOCASE,
  Ersatztext14 VARCHAR(27) COLLATE NOCASE,
  Ersatztext15 VARCHAR(27) COLLATE NOCASE,
  Ersatztext16 VARCHAR(27) COLLATE NOCASE,
  Ersatztext17 VARCHAR(27) COLLATE NOCASE,
  Ersatztext18 VARCHAR(27) COLLATE NOCASE,
  Ersatztext19 VARCHAR(27) COLLATE NOCASE,
  Ersatztext20 VARCHAR(27) COLLATE NOCASE,
  Ersatztext21 VARCHAR(27) COLLATE NOCASE,
  Ersatztext22 VARCHAR(27) COLLATE NOCASE,
  transaction_type TINYINT CHECK (transaction_type IS NULL OR transaction_type BETWEEN 0 AND 255),
  ignorelines INTEGER,
  timeid DATETIME CHECK (timeid IS NULL OR timeid GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'),
  PRIMARY KEY (Dateipfad, Tabelle)
);

CREATE TABLE mandates (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  iban VARCHAR(34) COLLATE NOCASE,
  mandate_ref VARCHAR(35) COLLATE NOCASE UNIQUE,
  grant_date DATE CHECK (grant_date IS NULL OR grant_date GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'),
  expiry_date DATE CHECK (expiry_date IS NULL OR expiry_date GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'),
  multi BOOLEAN NOT NULL DEFAULT 0 CHECK (multi IN (0, 1)),
  creditor_id VARCHAR(18) COLLATE NOCASE
);

CREATE VIEW Offene AS SELECT * FROM Buchungen WHERE Buchungen.Offen = 1;

CREATE VIEW Erledigte AS SELECT * FROM Buchungen WHERE Buchungen.Offen = 0;

CREATE VIEW AllBuUnion1 AS
SELECT Offene.EmpfaengerName AS RcptName, Offene.EmpfaengerKtoNr AS RcptKto,
       Offene.EmpfaengerBLZ AS RcptBlz, '' AS RcptInstitut,
       Kontos.Auftraggeber AS SendName, Kontos.KontoNr AS SendKto, Kontos.BLZ AS SendBlz,
       Kontos.Kreditinstitut AS SendInstitut, Offene.*
FROM Offene INNER JOIN Kontos ON Offene.KontoID = Kontos.Konto
WHERE Offene.PrintOptions = 0 OR Offene.PrintOptions IS NULL;

CREATE VIEW AllBuUnion2 AS
SELECT Kontos.Auftraggeber AS RcptName, Kontos.KontoNr AS RcptKto, Kontos.BLZ AS RcptBlz,
       Kontos.Kreditinstitut AS RcptInstitut,
       Offene.EmpfaengerName AS SendName, Offene.EmpfaengerKtoNr AS SendKto,
       Offene.EmpfaengerBLZ AS SendBlz, '' AS SendInstitut, Offene.*
FROM Offene INNER JOIN Kontos ON Offene.KontoID = Kontos.Konto
WHERE Offene.PrintOptions = 1;

INSERT INTO HBCI (ID, Typ) VALUES (0, 'HBCI deaktiviert');
INSERT INTO HBCI (ID, Typ) VALUES (1, 'HBCI+ (PIN/TAN)');
INSERT INTO HBCI (ID, Typ) VALUES (2, 'RDH-Datei / Chipkarte');
