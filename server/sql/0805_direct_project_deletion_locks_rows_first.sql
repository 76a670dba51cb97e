-- A project deleted directly (a DELETE of its row through the REST
-- interface, as the owner may) still took the project's row first and then
-- each of its rows in turn, the order delete_project left in 0779: a change
-- of one of its rows under way at the same time (a shot edit, a member's
-- new permission) holds its row and then needs the project's row for the
-- activity it records, and the database failed one of the two with
-- "deadlock detected" (40P01).
--
-- The owner's rule for deleting a project now takes the project's rows as
-- delete_project does, before the deletion takes the project's row: the
-- project against other changes of the project itself, then the rows
-- changes lock first (app_private.lock_project_rows). Who may delete a
-- project is as before: its owner.

create function app_private.project_deletable(p_id uuid, p_owner uuid) returns boolean
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_owner uuid;
begin
  if p_owner is distinct from auth.uid() then
    return false;
  end if;
  select p.owner_id into v_owner from public.projects p where p.id = p_id for no key update;
  if not found or v_owner is distinct from auth.uid() then
    return false;
  end if;
  perform app_private.lock_project_rows(array[p_id]);
  return true;
end;
$$;
revoke execute on function app_private.project_deletable(uuid, uuid) from public;
grant execute on function app_private.project_deletable(uuid, uuid) to authenticated;

alter policy projects_delete on public.projects
  using (owner_id = auth.uid() and app_private.project_deletable(id, owner_id));
