-- Rows an UPDATE leaves as they are because they hold its values already count as changed:
-- 2 inserted, then 2 updated (one holding its value already), then 2 updated again (both).
create table cards (id integer, expiry integer, primary key (id));
insert into cards values (1, null), (2, 7);
update cards set expiry = null;
update cards set expiry = null
