-- An order whose first column an index gives and whose second none does: the rows of each day
-- are put in order by their time as the index reaches them.
create table userlog (id integer, myday date, mytime time, what varchar(20), primary key (id));
create index byday on userlog (myday);
insert into userlog values (1, '2026-12-14', '09:15:00', 'sign in'), (2, '2026-12-14', '18:02:00', 'sign out'),
  (3, '2026-12-15', '08:30:00', 'sign in'), (4, '2026-12-15', '12:45:00', 'invoice'),
  (5, '2026-12-15', '10:05:00', 'payment'), (6, null, '07:00:00', 'no day'),
  (7, '2026-12-16', null, 'no time'), (8, '2026-12-16', '07:55:00', 'sign in');
select id, myday, mytime, what from userlog order by myday desc, mytime desc
