-- The bytes of a stored object are a file of the storage service named by
-- the object's id. Object rows deleted by SQL (an account's deletion with
-- its avatars, team pictures and projects, a deleted project's images, a
-- dissolved team, a replaced team picture) left their files on disk until
-- the service started again and swept the files without a row.
--
-- Every deletion of object rows now notes the ids it deleted, in the same
-- transaction (so a deletion rolled back notes nothing), and tells the
-- storage service on the channel "storage_deleted_files" once it commits.
-- The service removes the files of the noted ids that no object row names
-- any more and takes them off the list; it also looks at the list
-- regularly, for a notification it missed while its connection was down.

create table app_private.deleted_object_files (
  object_id  uuid primary key,
  deleted_at timestamptz not null default now()
);
revoke all on app_private.deleted_object_files from public, anon, authenticated, service_role;
alter table app_private.deleted_object_files enable row level security;

create function app_private.objects_note_deleted_files() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  insert into app_private.deleted_object_files (object_id)
  select d.id from gone d
  on conflict (object_id) do nothing;
  if found then
    perform pg_notify('storage_deleted_files', '');
  end if;
  return null;
end;
$$;
revoke execute on function app_private.objects_note_deleted_files() from public;
create trigger objects_note_deleted_files after delete on storage.objects
  referencing old table as gone
  for each statement execute function app_private.objects_note_deleted_files();
