-- A word the column definition does not know is an error, not passed over.
create table t (a varchar(10) collate nocase)
