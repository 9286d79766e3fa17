-- Table pic, the same in the photo catalog "ImageTag.dll" (imagetag.sql) and the print staging
-- database "dayin.dll" (dayin.sql, which adds a column): made by this script before either (the
-- declared types are explained at the top of imagetag.sql).

CREATE TABLE pic (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  kehuid VARCHAR(50) COLLATE NOCASE,
  fname VARCHAR(50) COLLATE NOCASE,
  yongtu VARCHAR(100) COLLATE NOCASE,
  xiugai VARCHAR(255) COLLATE NOCASE,
  beizhu LONGTEXT COLLATE NOCASE,
  dalei VARCHAR(50) COLLATE NOCASE,
  drend BOOLEAN NOT NULL DEFAULT 0,
  member VARCHAR(50) COLLATE NOCASE,
  name VARCHAR(8) COLLATE NOCASE,
  namev VARCHAR(8) COLLATE NOCASE,
  qujiandate DATETIME
);
