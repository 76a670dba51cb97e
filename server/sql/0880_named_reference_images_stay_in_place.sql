-- A member's removal of a reference image leaves alone an object that a
-- stored shot of its project still names (0784). A move took such an
-- object away all the same (a move changes the object's key, and the
-- update rules of the bucket let an editor do that): the shot then named a
-- key with nothing behind it, for everyone, and the object could then be
-- removed under its new key.
--
-- A member's move of such an object (to another key or another bucket) now
-- leaves the object where it is, as its removal does; the storage service
-- answers the move as one the rules refused. A copy is unaffected (the
-- original stays), and so are uploads that replace an object's bytes under
-- its own key. The service key (and SQL run by the service itself) keeps
-- moving everything.

create function app_private.objects_keep_named_reference_images() returns trigger
language plpgsql set search_path = '' as $$
begin
  if current_user = 'authenticated'
     and old.bucket_id = 'shot-reference-images'
     and app_private.reference_image_named(old.name) then
    return null;
  end if;
  return new;
end;
$$;
revoke execute on function app_private.objects_keep_named_reference_images() from public;

create trigger objects_keep_named_reference_images
  before update of bucket_id, name on storage.objects
  for each row
  when (new.bucket_id is distinct from old.bucket_id or new.name is distinct from old.name)
  execute function app_private.objects_keep_named_reference_images();
