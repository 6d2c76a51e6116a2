-- LENGTH counts the characters of the value, not the room its column declares.
create table guests (id integer, name varchar(20), city widestring(10), code char(6), note memo,
  wnote widememo);
insert into guests values (1, 'charlie', 'Αθήνα', 'ab', 'five!', 'Ωμέγα αβγ');
insert into guests values (2, '', '', '', null, null);
insert into guests values (3, null, null, null, null, null);
select id, length(name) as n, length(city) as c, length(code) as k, length(note) as m,
  length(wnote) as w, length(name || city) as nc, length(upper(city)) as u,
  length(substring(name, 3)) as s
from guests order by id
