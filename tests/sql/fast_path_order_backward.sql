-- An ORDER BY whose reverse an index gives, read through that index backwards.
create table guests (id integer, surname varchar(30), born date, primary key (id));
create index bysurname on guests (surname);
insert into guests values (1, 'Papas', '1980-01-02'), (2, 'Anders', null), (3, null, '1975-05-05'),
  (4, 'Zorba', '1990-09-09'), (5, 'anders', '1985-02-03'), (6, 'Papadopoulou', '1970-07-07');
select id, surname from guests order by surname desc
