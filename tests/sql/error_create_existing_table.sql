-- IF NOT EXISTS passes over an existing table; without it the table is refused.
create table t (a integer);
create table if not exists t (b integer);
create table t (b integer)
