-- The empty photo catalog "ImageTag.dll": copied into a shoot folder when it has none.
--
-- Column names, order, types and widths are those every program and file of the system relies on.
-- Declared types name the kind of each column for the data sets: VARCHAR(n) is text of n
-- characters, LONGTEXT a memo, BOOLEAN a yes/no value (stored 0 or 1), DATETIME a date and time
-- (stored as text "yyyy-mm-dd hh:nn:ss"), BLOB binary data. Every text column compares, groups,
-- sorts and is located without regard to case (COLLATE NOCASE), as the stored statements expect.

-- Table pic (the photos and their requirements) is made by pic.sql before this script.
-- Every caption lookup asks for the rows of one file name.
CREATE INDEX pic_fname ON pic (fname);
CREATE INDEX pic_yongtu ON pic (yongtu);

CREATE TABLE beizhu (
  beizhu LONGTEXT COLLATE NOCASE
);

CREATE TABLE miaoshu (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  pic VARCHAR(150) COLLATE NOCASE,
  miaoshu LONGTEXT COLLATE NOCASE,
  sheyingshi VARCHAR(8) COLLATE NOCASE,
  adate DATETIME
);
CREATE INDEX miaoshu_pic ON miaoshu (pic);

-- Renames of photos under way: written in one transaction before any file is renamed, each step
-- marked done in the transaction that moves its rows, emptied when the rename is over; a folder
-- opened with steps left finishes them (or undoes the rename). Catalogs made before this table
-- get it at their first rename.
CREATE TABLE orvanta_renames (
  step INTEGER PRIMARY KEY,
  fromname VARCHAR(255),
  toname VARCHAR(255),
  done INTEGER NOT NULL DEFAULT 0,
  undo INTEGER NOT NULL DEFAULT 0
);
