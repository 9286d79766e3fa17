-- The print staging database "dayin.dll" beside the executable: "Print Selected" empties table pic
-- and fills it with one row per picked photo, its requirements and a small JPEG thumbnail (logo),
-- which the picking sheet's report reads. Table pic is the catalog's (pic.sql, run before this
-- script) with the thumbnail added as its last column.

ALTER TABLE pic ADD COLUMN logo BLOB;
