-- The text functions take memos and wide memos as they take texts: the case changes and the
-- trims give a memo of the same kind back, with every character; a null stays null.
create table notes (id integer, note memo, wnote widememo);
insert into notes values (1, '  Late arrival ', ' Αθήνα, όροφος 2 ');
insert into notes values (2, null, null);
select id, upper(note) as u, lower(note) as l, trim(note) as t, ltrim(note) as lt,
  rtrim(note) || '|' as rt, upper(wnote) as wu, lower(wnote) as wl, trim(wnote) as wt,
  pos('θ', wnote) as p, substring(wnote, 2, 5) as s
from notes order by id
