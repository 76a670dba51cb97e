-- Tables created in the public schema after the change feed was set up take
-- part in it as well, whatever order the migrations come in. A table that
-- should stay out of the feed calls realtime.disable_changes after creating it.

create or replace function realtime.attach_new_tables()
returns event_trigger
language plpgsql
as $$
declare
  r record;
begin
  for r in
    select c.oid::regclass as tbl
      from pg_event_trigger_ddl_commands() d
      join pg_class c on c.oid = d.objid
      join pg_namespace n on n.oid = c.relnamespace
     where d.command_tag = 'CREATE TABLE' and d.object_type = 'table'
       and n.nspname = 'public' and c.relkind in ('r', 'p') and not c.relispartition
  loop
    perform realtime.enable_changes(r.tbl);
  end loop;
end
$$;

do $$
begin
  if not exists (select 1 from pg_event_trigger where evtname = 'realtime_attach_new_tables') then
    create event trigger realtime_attach_new_tables on ddl_command_end
      when tag in ('CREATE TABLE')
      execute function realtime.attach_new_tables();
  end if;
end
$$;
